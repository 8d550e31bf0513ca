// Runs a program, or a piece of test code, in a child process: its standard
// input fed from timed chunks through a pipe, its standard output (and
// error, unless kept apart) captured, its working folder, environment and
// largest file size chosen.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace support {

// Everything written to `fd` until its writers have closed it; closes it.
inline std::string read_to_end(int fd) {
  std::string output;
  char buf[4096];
  ssize_t got;
  while ((got = ::read(fd, buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(got));
  ::close(fd);
  return output;
}

// Chunks of standard input: each written after its delay in milliseconds;
// the pipe is closed after the last.
using TimedKeys = std::vector<std::pair<int, std::string>>;

struct RunSpec {
  std::vector<std::string> args = {};
  std::string cwd = {};  // empty: this folder
  // Applied in order to the environment: "NAME=value" sets, "NAME" alone
  // removes.
  std::vector<std::string> env = {};
  bool clean_env = false;  // start from an empty environment, not this one
  TimedKeys input = {};
  bool merge_stderr = true;  // standard error into the captured output
  // 0 or more: every write that would grow a file past it fails (EFBIG), as
  // on a full disk.
  long file_size_limit = -1;
};

struct RunResult {
  int wait_status = 0;
  std::string output;
  bool exited() const { return WIFEXITED(wait_status); }
  // The exit status, -1 when a signal ended the child.
  int code() const { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }
  // The exit status, or 128 + the signal that ended the child.
  int status() const { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status); }
};

// The environment `spec` describes, built before the fork.
inline std::vector<std::string> run_environment(const RunSpec& spec) {
  std::vector<std::string> vars;
  if (!spec.clean_env)
    for (char** e = environ; *e != nullptr; ++e) vars.emplace_back(*e);
  for (const std::string& edit : spec.env) {
    const size_t eq = edit.find('=');
    const std::string name = edit.substr(0, eq);
    std::vector<std::string> kept;
    for (std::string& v : vars)
      if (v.compare(0, name.size() + 1, name + "=") != 0) kept.push_back(std::move(v));
    vars = std::move(kept);
    if (eq != std::string::npos) vars.push_back(edit);
  }
  return vars;
}

// Runs `child` in a forked process set up as `spec` says (its arguments
// aside); a `child` that returns ends the process with status 0.
inline RunResult run_in_process(const RunSpec& spec, const std::function<void(char**)>& child) {
  // A child that ends before reading all its input must not take the test
  // down with it.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> vars = run_environment(spec);
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  int in_pipe[2], out_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) std::abort();
  // Input that is ready at once and fits the pipe is all there before the
  // child starts, so that a child that only polls for keys sees it.
  size_t first_timed = 0, ready = 0;
  while (first_timed < spec.input.size() && spec.input[first_timed].first <= 0)
    ready += spec.input[first_timed++].second.size();
  if (static_cast<long>(ready) > ::fcntl(in_pipe[1], F_GETPIPE_SZ)) first_timed = 0;
  for (size_t i = 0; i < first_timed; ++i) {
    const std::string& text = spec.input[i].second;
    if (::write(in_pipe[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    if (spec.merge_stderr) ::dup2(out_pipe[1], STDERR_FILENO);
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    if (spec.file_size_limit >= 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(spec.file_size_limit), RLIM_INFINITY};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (!spec.cwd.empty() && ::chdir(spec.cwd.c_str()) != 0) ::_exit(126);
    child(envp.data());
    std::fflush(stdout);
    ::_exit(0);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  std::thread writer([&] {
    for (size_t i = first_timed; i < spec.input.size(); ++i) {
      const auto& [delay, text] = spec.input[i];
      if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      size_t at = 0;
      while (at < text.size()) {
        const ssize_t put = ::write(in_pipe[1], text.data() + at, text.size() - at);
        if (put <= 0) break;
        at += static_cast<size_t>(put);
      }
    }
    ::close(in_pipe[1]);
  });
  RunResult r;
  r.output = read_to_end(out_pipe[0]);
  writer.join();
  ::waitpid(pid, &r.wait_status, 0);
  return r;
}

// Runs `program` with `spec.args`; status 127 when it cannot be started.
inline RunResult run_program(const std::string& program, const RunSpec& spec) {
  return run_in_process(spec, [&](char** envp) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp);
    ::_exit(127);
  });
}

// Runs `body` with the environment of `spec` in place.
inline RunResult run_code(const RunSpec& spec, const std::function<void()>& body) {
  return run_in_process(spec, [&](char** envp) {
    environ = envp;
    body();
  });
}

}  // namespace support
