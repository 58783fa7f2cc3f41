// Runs of the real qir for the batch tests: started with the descriptors, environment, file size limit,
// processors and mount namespace a case needs, watched while they run (their processes), and waited for.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace batch {

namespace fs = std::filesystem;

struct Launch {
  std::vector<std::string> argv;  // the program and its arguments
  fs::path dir;                   // the working folder; standard output and error go to .out and .err there
  std::string input;              // standard input from this file (in dir); empty: a pipe the test holds
  bool close_stdout = false;      // standard output closed
  bool stdout_reader_gone = false;  // standard output a pipe whose reader has gone (as `| head` leaves it)
  std::string stdout_file;        // standard output to this file (in dir) instead of .out
  std::vector<std::pair<std::string, std::string>> env;  // set (an empty value unsets)
  long long file_size_limit = -1;                        // RLIMIT_FSIZE, bytes
  std::vector<int> cpus;                                 // the processors it may use
  fs::path tmpfs;       // a tmpfs of tmpfs_kib mounted here, in a mount namespace of the run's own
  int tmpfs_kib = 0;
};

// The exit status a child uses when the namespace or the mount cannot be made.
constexpr int kNoNamespace = 77;

inline std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class Running {
 public:
  explicit Running(const Launch& l) : dir_(l.dir) {
    int in[2] = {-1, -1};
    if (l.input.empty() && ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      if (::chdir(l.dir.c_str()) != 0) _exit(127);
      const int fd0 = l.input.empty() ? in[0] : ::open(l.input.c_str(), O_RDONLY);
      const int fd1 = ::open((l.stdout_file.empty() ? ".out" : l.stdout_file).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int fd2 = ::open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd0 < 0 || fd1 < 0 || fd2 < 0) _exit(127);
      ::dup2(fd0, 0);
      ::dup2(fd1, 1);
      ::dup2(fd2, 2);
      if (l.close_stdout) ::close(1);
      if (l.stdout_reader_gone) {
        int p[2];
        if (::pipe(p) != 0) _exit(127);
        ::close(p[0]);
        ::dup2(p[1], 1);
        ::close(p[1]);
      }
      for (const auto& [k, v] : l.env) {
        if (v.empty()) ::unsetenv(k.c_str());
        else ::setenv(k.c_str(), v.c_str(), 1);
      }
      if (l.file_size_limit >= 0) {
        const rlimit r{static_cast<rlim_t>(l.file_size_limit), static_cast<rlim_t>(l.file_size_limit)};
        ::setrlimit(RLIMIT_FSIZE, &r);
      }
      if (!l.cpus.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c : l.cpus) CPU_SET(c, &set);
        if (::sched_setaffinity(0, sizeof set, &set) != 0) _exit(127);
      }
      if (!l.tmpfs.empty()) {
        const std::string size = "size=" + std::to_string(l.tmpfs_kib) + "k";
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", l.tmpfs.c_str(), "tmpfs", 0, size.c_str()) != 0)
          _exit(kNoNamespace);
      }
      std::vector<char*> argv;
      for (const auto& a : l.argv) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      _exit(127);
    }
    if (l.input.empty()) {
      ::close(in[0]);
      input_ = in[1];
    }
  }
  ~Running() {
    close_input();
    if (status_ < 0) {
      for (pid_t p : descendants()) ::kill(p, SIGKILL);
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  pid_t pid() const { return pid_; }
  // The end of standard input: a pause waiting on it goes on.
  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  // The exit status, or 128 + the signal that ended it.
  int wait() {
    if (status_ >= 0) return status_;
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }
  std::string out() const { return slurp(dir_ / ".out"); }
  std::string err() const { return slurp(dir_ / ".err"); }
  // Every process below it now, children first.
  std::vector<pid_t> descendants() const { return below(pid_); }
  static std::vector<pid_t> below(pid_t pid) {
    std::vector<pid_t> all;
    std::error_code ec;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      std::istringstream kids(slurp(t.path() / "children"));
      for (pid_t c; kids >> c;) {
        all.push_back(c);
        for (pid_t g : below(c)) all.push_back(g);
      }
    }
    return all;
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  int input_ = -1;
  int status_ = -1;
};

// The name of a process's program (its comm), empty when there is none.
inline std::string program_of(pid_t pid) {
  std::string s = slurp("/proc/" + std::to_string(pid) + "/comm");
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// No such process any more, or only its zombie (its parent has not reaped it; in a container that parent
// may be a first process that reaps nothing).
inline bool gone(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Polls `what` until it holds, at most `seconds`.
inline bool eventually(const std::function<bool()>& what, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!what()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Every file under `root` whose name is a temporary of an output.
inline std::vector<fs::path> temporaries(const fs::path& root) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) found.push_back(it->path());
  }
  return found;
}

}  // namespace batch
