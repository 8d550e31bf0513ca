#!/usr/bin/env python3
"""Prints the one benchmark table from a results folder.

The folder holds the Google Benchmark JSON files of the micro-benchmarks
(NAME.json, written with --benchmark_out) and process.tsv, the lines
"key seconds peak_kib" of bench/table/process_times.sh. Every figure is the
median of its repetitions; each ratio is formed so that the goal reads the
same way as the goals in docs/performance.md: throughput ours/peer for the ciphers (above
1 means ours is faster), time ours/peer for everything else (below 1 means
ours is faster).

    make_table.py RESULTS_DIR [--markdown]
"""
import json
import os
import statistics
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
BUFFER = 62016  # bytes per iteration of the cipher and digest rows
# Runs of another size per iteration: Zarn's threaded body pass on 8 MiB.
RUN_BYTES = {"BM_ours_des3_cbc_decipher_threaded/real_time": 8 << 20}


def load_micro(folder):
    """run_name -> list of real times (ns) of its repetitions."""
    times = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".json"):
            continue
        with open(os.path.join(folder, name)) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("run_type") != "iteration" or b.get("error_occurred"):
                continue
            t = b["real_time"] * UNIT_NS[b.get("time_unit", "ns")]
            times.setdefault(b["run_name"], []).append(t)
    return times


def load_process(folder):
    """key -> (list of seconds, list of peak KiB)."""
    secs, kib = {}, {}
    path = os.path.join(folder, "process.tsv")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) != 3:
                    continue
                secs.setdefault(parts[0], []).append(float(parts[1]) * 1e9)
                kib.setdefault(parts[0], []).append(int(parts[2]))
    return secs, kib


# (section, operation, our run, peer, peer's run, kind, goal)
# kind "rate": ratio = peer time / our time, goal is a floor;
# kind "time": ratio = our time / peer time, goal is a ceiling.
# The micro-benchmarks run on one core; libgcrypt's triple DES is three-key
# EDE with x86-64 assembly, ours the 48-round composition.
SYM = [
    ("DES-CBC encipher", "BM_ours_des_cbc_encipher", "OpenSSL DES_ncbc_encrypt", "BM_openssl_des_cbc_encipher", 1.0),
    ("DES-CBC encipher", "BM_ours_des_cbc_encipher", "libgcrypt DES CBC", "BM_gcrypt_des_cbc_encipher", None),
    ("DES-CBC decipher", "BM_ours_des_cbc_decipher", "OpenSSL DES_ncbc_encrypt", "BM_openssl_des_cbc_decipher", 1.0),
    ("DES-CBC decipher", "BM_ours_des_cbc_decipher", "libgcrypt DES CBC", "BM_gcrypt_des_cbc_decipher", None),
    ("triple CBC (48 rounds) encipher", "BM_ours_des3_cbc_encipher", "OpenSSL DES_ede3_cbc_encrypt", "BM_openssl_des3_cbc_encipher", 1.0),
    ("triple CBC (48 rounds) encipher", "BM_ours_des3_cbc_encipher", "libgcrypt 3DES CBC", "BM_gcrypt_des3_cbc_encipher", 0.9),
    ("triple CBC (48 rounds) decipher", "BM_ours_des3_cbc_decipher", "OpenSSL DES_ede3_cbc_encrypt", "BM_openssl_des3_cbc_decipher", 1.0),
    ("triple CBC (48 rounds) decipher", "BM_ours_des3_cbc_decipher", "libgcrypt 3DES CBC", "BM_gcrypt_des3_cbc_decipher", 1.0),
    ("triple CBC decipher, Zarn's threaded body pass, 8 MiB",
     "BM_ours_des3_cbc_decipher_threaded/real_time", "libgcrypt 3DES CBC, one core", "BM_gcrypt_des3_cbc_decipher",
     1.5),
    ("MD5", "BM_ours_md5", "OpenSSL MD5", "BM_openssl_md5", 0.95),
]


def rows():
    out = [("Ciphers and digest, 62016-byte buffer (MB/s)", op, ours, peer, theirs, "rate", goal)
           for op, ours, peer, theirs, goal in SYM]
    sec = "Arithmetic (time per operation)"
    for size, label in ((32, "32"), (64, "64"), (124, "128")):
        shown = label if size == 124 else str(size)
        note = " (124 bytes)" if size == 124 else ""
        goal = 1.0 if size <= 64 else None
        out.append((sec, f"bn_mul {shown} bytes{note}", f"bn_mul/{size}/ours", "GMP mpz_mul",
                    f"bn_mul/{size}/gmp", "time", goal))
        out.append((sec, f"bn_mod_norm {shown} bytes{note}", f"bn_mod_norm/{size}/ours", "GMP mpz_tdiv_r",
                    f"bn_mod_norm/{size}/gmp", "time", goal))
    for size in (32, 64, 128):
        goal = 1.0 if size <= 64 else None
        name = "wn_mul16" if size <= 64 else "wn_mul (past 16 limbs)"
        out.append((sec, f"{name} {size} bytes", f"ours_mul/{size}", "GMP mpz_mul", f"gmp_mul/{size}", "time", goal))
        out.append((sec, f"wn_mod {size} bytes", f"ours_mod/{size}", "GMP mpz_tdiv_r", f"gmp_mod/{size}", "time", goal))
    sec = "Public key (time per operation)"
    # The Lucas peers: the ladder on GMP's limb functions in Montgomery form
    # (mpn_mul_n, mpn_sqr, REDC on mpn_addmul_1), the strongest; and the
    # same ladder on mpz_mul + mpz_mod (division), kept for comparison.
    mpn, mpz = "GMP mpn ladder, REDC", "GMP mpz ladder, division"
    for bits in (512, 1024):
        out.append((sec, f"LUC public {bits}", f"LUC_public_ours/{bits}", mpn,
                    f"LUC_public_mpn/{bits}", "time", 1.0 if bits == 1024 else None))
        out.append((sec, f"LUC public {bits}", f"LUC_public_ours/{bits}", mpz,
                    f"LUC_public_gmp/{bits}", "time", None))
        out.append((sec, f"LUC private {bits}", f"LUC_private_ours/{bits}", mpn + ", halves",
                    f"LUC_private_mpn/{bits}", "time", 0.8))
        out.append((sec, f"LUC private {bits}", f"LUC_private_ours/{bits}", mpz + ", halves",
                    f"LUC_private_gmp/{bits}", "time", None))
        out.append((sec, f"LUC private {bits}, key generator's shape", f"LUC_private_uneven_ours/{bits}",
                    mpn + ", halves", f"LUC_private_uneven_mpn/{bits}", "time", None))
        out.append((sec, f"RSA public {bits}", f"RSA_public_ours/{bits}", "GMP mpz_powm",
                    f"RSA_public_gmp/{bits}", "time", None))
        out.append((sec, f"RSA private {bits}", f"RSA_private_ours/{bits}", "OpenSSL RSA_private_encrypt",
                    f"RSA_private_openssl/{bits}", "time", 1.0 if bits == 512 else None))
        out.append((sec, f"RSA private {bits}", f"RSA_private_ours/{bits}",
                    "OpenSSL BN_mod_exp_mont_consttime, halves", f"RSA_private_openssl_core/{bits}", "time", None))
        out.append((sec, f"RSA private {bits}", f"RSA_private_ours/{bits}", "GMP mpz_powm, halves",
                    f"RSA_private_gmp/{bits}", "time", None))
    sec = "Whole programs, 64 MiB file on tmpfs (wall time)"
    out += [
        (sec, "Zarn -sctb (sign, cipher, binary)", "P:zarn_sctb", "openssl enc -des-cbc", "P:openssl_enc", "time", 0.7),
        (sec, "Zarn -sct (sign, cipher, armoured)", "P:zarn_sct", "openssl enc -des-cbc", "P:openssl_enc", "time", 0.75),
        (sec, "Zarn decipher+verify, binary", "P:zarn_dec_b", "openssl enc -des-cbc -d", "P:openssl_dec", "time", 0.25),
        (sec, "Zarn decipher+verify, binary, ZARN_THREADS=1", "P:zarn_dec_b1", "openssl enc -des-cbc -d",
         "P:openssl_dec_1", "time", 0.6),
        (sec, "Zarn decipher+verify, armoured", "P:zarn_dec_a", "openssl enc -des-cbc -d", "P:openssl_dec_a", "time", None),
    ]
    sec = "Start-up, 1 KiB file on tmpfs (wall time)"
    out += [
        (sec, "Zarn -sctb 1 KiB", "P:zarn_small", "openssl enc -des-cbc", "P:openssl_small", "time", 1.0),
        (sec, "Zarn -sctb 1 KiB", "P:zarn_small", "Zarn at 708c828 (before the start-up work)", "P:zarn_small_base",
         "time", 0.6),
        (sec, "Zarn -sctb 1 KiB, files on the disk (ext4 here)", "P:zarn_small_disk",
         "Zarn at 708c828, the same folder", "P:zarn_small_base_disk", "time", None),
        (sec, "Zarn -sctb 1 KiB", "P:zarn_small", "the same Zarn linked shared", "P:zarn_small_shared", "time", None),
        (sec, "Zarn -sctb 1 KiB, linked static (ZARN_LINK=static)", "P:zarn_small_static",
         "the same Zarn linked shared", "P:zarn_small_shared", "time", None),
        (sec, "Zarn usage screen", "P:zarn_usage", "/bin/true", "P:true", "time", None),
    ]
    sec = "Key generation (wall time)"
    out += [
        (sec, "Morvet g /k512", "P:morvet_512", "openssl genrsa 512", "P:genrsa_512", "time", None),
        (sec, "Morvet g /k1024", "P:morvet_1024", "openssl genrsa 1024", "P:genrsa_1024", "time", 1.0),
    ]
    return out


def fmt_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}" if ns < 100 * scale else f"{ns / scale:.0f} {unit}"
    return f"{ns:.3g} ns"


def fmt_rate(ns, name=None):
    return f"{RUN_BYTES.get(name, BUFFER) / ns * 1e3:.1f} MB/s"


def main():
    folder = sys.argv[1]
    markdown = "--markdown" in sys.argv[2:]
    micro = load_micro(folder)
    psecs, pkib = load_process(folder)

    def samples(name):
        return psecs.get(name[2:]) if name.startswith("P:") else micro.get(name)

    def median(name):
        v = samples(name)
        return (statistics.median(v), len(v)) if v else (None, 0)

    def spread(name):
        """Half the interquartile range over the median, in percent."""
        v = samples(name)
        if not v or len(v) < 4:
            return None
        q = statistics.quantiles(v, n=4)
        return 50.0 * (q[2] - q[0]) / statistics.median(v)

    table = []
    for sec, op, ours, peer, theirs, kind, goal in rows():
        a, na = median(ours)
        b, nb = median(theirs)
        if a is None or b is None:
            ratio, verdict = None, "no data"
        else:
            ratio = (RUN_BYTES.get(ours, BUFFER) / a) / (RUN_BYTES.get(theirs, BUFFER) / b) if kind == "rate" else a / b
            if goal is None:
                verdict = "-"
            else:
                verdict = "met" if (ratio >= goal if kind == "rate" else ratio <= goal) else "MISSED"
        goal_text = "-" if goal is None else (f">= {goal:g}" if kind == "rate" else f"<= {goal:g}")
        noise = [x for x in (spread(ours), spread(theirs)) if x is not None]
        fmt = fmt_rate if kind == "rate" else lambda ns, name: fmt_time(ns)
        table.append((sec, op, fmt(a, ours) if a else "-", peer, fmt(b, theirs) if b else "-",
                      f"{ratio:.2f}" if ratio is not None else "-", goal_text, verdict,
                      f"{min(na, nb)}" + (f" ±{max(noise):.0f}%" if noise else "")))

    # Peak resident memory of Zarn over all its runs on the 64 MiB file.
    # (the start-up rows are timed without the memory wrapper and carry 0)
    zarn_kib = [k for key, ks in pkib.items() if key.startswith("zarn_") for k in ks if k > 0]
    ossl_kib = [k for key, ks in pkib.items() if key.startswith("openssl_") for k in ks if k > 0]
    if zarn_kib and ossl_kib:
        z, o = max(zarn_kib), max(ossl_kib)
        table.append(("Memory", "Zarn peak resident, 64 MiB file", f"{z / 1024:.1f} MiB", "openssl enc -des-cbc",
                      f"{o / 1024:.1f} MiB", f"{z / o:.2f}", "< 8 MiB", "met" if z < 8 * 1024 else "MISSED",
                      f"{len(zarn_kib)} max"))
    else:
        table.append(("Memory", "Zarn peak resident, 64 MiB file", "-", "openssl enc -des-cbc", "-", "-",
                      "< 8 MiB", "no data", "0"))

    head = ("operation", "ours", "peer", "peer figure", "ratio", "goal", "", "runs, noise")
    if markdown:
        print("| " + " | ".join(head) + " |")
        print("|" + "|".join(["---"] * len(head)) + "|")
        last = None
        for sec, op, a, peer, b, r, g, v, n in table:
            if sec != last:
                print(f"| **{sec}** |" + " |" * (len(head) - 1))
                last = sec
            print(f"| {op} | {a} | {peer} | {b} | {r} | {g} | {v} | {n} |")
        return
    widths = [max(len(str(row[i + 1])) for row in table + [("",) + head]) for i in range(len(head))]
    line = "  ".join(f"{{:<{w}}}" for w in widths)
    print(line.format(*head))
    last = None
    for row in table:
        if row[0] != last:
            print(f"-- {row[0]}")
            last = row[0]
        print(line.format(*[str(x) for x in row[1:]]))
    missed = sum(1 for row in table if row[7] == "MISSED")
    print(f"\n{missed} of {sum(1 for row in table if row[6] != '-')} goals missed; "
          "ratios: throughput ours/peer for the ciphers, time ours/peer otherwise;\n"
          "noise: half the interquartile range of the noisier side, over its median")


if __name__ == "__main__":
    main()
