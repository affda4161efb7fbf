#pragma once
// A child process of an end-to-end test (PARVANEMAIN, a Python judge) with
// its stdin and stdout on pipes, bounded in time and stopped by its own id.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace parvane::e2e {

// A child process with its stdin and stdout on pipes; stopped by its id.
// An environment entry "NAME=value" sets a variable, a bare "NAME" removes it.
// With `stderrToo` the child's stderr goes into the same pipe as its stdout.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
        bool stderrToo = false) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      if (stderrToo) dup2(out[1], 2);
      for (const std::string& assignment : environment) {
        if (assignment.find('=') == std::string::npos) {
          unsetenv(assignment.c_str());
        } else {
          putenv(const_cast<char*>(assignment.c_str()));
        }
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t Pid() const { return pid_; }
  // Kills it at once, as a power cut or kill -9 would end a run.
  void KillHard() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  // Everything it writes until it ends; its exit status (or -1 after a kill
  // at the time limit).
  int Wait(int seconds, std::string* output = nullptr) {
    close(stdin_);
    stdin_ = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buffer[4096];
    for (;;) {
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        const ssize_t n = read(stdout_, buffer, sizeof buffer);
        if (n > 0 && output) output->append(buffer, static_cast<std::size_t>(n));
        if (n > 0) continue;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > deadline) {
        Stop();
        return -1;
      }
    }
  }
  void Stop() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
    if (pid_ > 0) {
      for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
      pid_ = -1;
    }
    if (stdout_ >= 0) close(stdout_);
    stdout_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

}  // namespace parvane::e2e
