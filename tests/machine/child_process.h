// Test support: runs code or a program in a child process with its standard
// input fed from a string and its standard output captured, so that exits,
// exit statuses and console output can be checked.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cryptolib/machine/machine.h"

struct ChildResult {
  int wait_status = 0;
  std::string out;
  bool exited() const { return WIFEXITED(wait_status); }
  int code() const { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }
};

namespace child_detail {

inline std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}

// Forks; the child gets `input` on stdin (then end of input) and a pipe as
// stdout, and runs `child`. The parent collects output and status.
inline ChildResult fork_with_pipes(const std::string& input, const std::function<void()>& child) {
  int out[2], in[2];
  if (pipe(out) != 0 || pipe(in) != 0) std::abort();
  // The input is small (below a pipe's capacity): it is all there, followed
  // by the end of input, before the child starts.
  if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) std::abort();
  close(in[1]);
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(in[0]); close(out[0]); close(out[1]);
    child();
    std::fflush(stdout);
    _exit(0);
  }
  close(in[0]);
  close(out[1]);
  ChildResult r;
  r.out = read_all(out[0]);
  close(out[0]);
  waitpid(pid, &r.wait_status, 0);
  return r;
}

}  // namespace child_detail

// Runs `body` in a child with a fresh console; a body that returns ends the
// child with status 0.
inline ChildResult run_in_child(const std::function<void()>& body, const std::string& input = "") {
  return child_detail::fork_with_pipes(input, [&] {
    con_detect();
    body();
  });
}

// Runs a program with arguments, extra environment settings ("NAME=value",
// or "NAME" alone to remove it) and a working directory.
inline ChildResult run_program(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>& env = {}, const std::string& input = "",
                               const std::string& directory = "") {
  return child_detail::fork_with_pipes(input, [&] {
    for (const std::string& e : env) {
      size_t eq = e.find('=');
      if (eq == std::string::npos) unsetenv(e.c_str());
      else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  });
}

// A temporary directory, removed with its contents at the end of the test.
struct TempDir {
  std::string path;
  TempDir() {
    char name[] = "/tmp/zarn_test_XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    path = name;
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    int ignored = std::system(cmd.c_str());
    (void)ignored;
  }
  // Creates a file (and no directories) with the given content.
  std::string file(const std::string& relative, const std::string& content = "x") const {
    std::string p = path + "/" + relative;
    FILE* f = std::fopen(p.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return p;
  }
  std::string dir(const std::string& relative) const {
    std::string p = path + "/" + relative;
    mkdir(p.c_str(), 0755);
    return p;
  }
};
