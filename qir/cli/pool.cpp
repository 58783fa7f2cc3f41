// The worker pool: forked workers fed one task at a time over a socket each, their results written into one
// unnamed file and handed on in task order; a worker that dies is replaced, and all die with the parent.
#include "qir/cli/pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "qir/cli/stop.h"

namespace qir::cli {
namespace {

using Offset = std::atomic<std::uint64_t>;

// A worker's word on one task.
struct Message {
  std::uint64_t task = 0;
  std::uint64_t offset = 0;  // where its result lies in the spool
  std::uint64_t length = 0;
  std::int32_t kind = 0;     // kResult, kNotKept, kThrew; kNews: offset the problem, length what it is on,
  char why[228] = {};        // why the title
};
static_assert(sizeof(Message) == 256, "a message is one write, well within a socket's buffer");
constexpr std::int32_t kResult = 0, kNotKept = 1, kThrew = 2, kNews = 3;

// In a worker that tells its news: its socket and task, one message at a time whatever thread tells.
struct Teller {
  std::mutex lock;
  int sock = -1;
  std::uint64_t task = 0;
};
Teller& teller() {
  static Teller t;
  return t;
}

struct Worker {
  pid_t pid = -1;
  int sock = -1;     // this process's end
  long task = -1;    // the task in hand
  std::string bytes; // of a message not yet whole
};

bool send_all(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool receive_all(int fd, void* data, std::size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool pwrite_all(int fd, const std::string& text, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t w = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

void copy_why(Message& m, const std::string& s) {
  std::snprintf(m.why, sizeof m.why, "%s", s.c_str());
}

bool send_message(int sock, const Message& m) {
  std::lock_guard<std::mutex> hold(teller().lock);
  return send_all(sock, &m, sizeof m);
}

// A worker's life: a task index in, its result into the spool, a message out; the end of its socket ends it.
[[noreturn]] void serve(int sock, int spool, Offset* end, const PoolWork& work) {
  for (;;) {
    std::uint64_t task = 0;
    if (!receive_all(sock, &task, sizeof task)) _exit(0);
    if (work.news) {
      std::lock_guard<std::mutex> hold(teller().lock);
      teller().sock = sock;
      teller().task = task;
    }
    Message m;
    m.task = task;
    std::string text;
    try {
      text = work.run(static_cast<std::size_t>(task));
    } catch (const std::exception& e) {
      m.kind = kThrew;
      copy_why(m, e.what());
    } catch (...) {
      m.kind = kThrew;
      copy_why(m, "an exception of no known kind");
    }
    if (m.kind == kResult) {
      m.length = text.size();
      m.offset = end->fetch_add(text.size());
      if (!pwrite_all(spool, text, m.offset)) {
        m.kind = kNotKept;
        copy_why(m, std::strerror(errno ? errno : EIO));
      }
    }
    if (!send_message(sock, m)) _exit(0);
  }
}

std::string how_it_ended(int status) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* name = ::strsignal(sig);
    return "ended by signal " + std::to_string(sig) + (name ? " (" + std::string(name) + ")" : std::string());
  }
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  return "ended";
}

pid_t reap(pid_t pid, int& status) {
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, 0);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// Where each task stands: not yet done, its result in the spool, or a failure.
struct Slot {
  enum : char { Waiting, Kept, Failed, Skipped } state = Waiting;
  bool fault = false;
  std::uint64_t offset = 0, length = 0;
  std::string failure;
};

}  // namespace

void tell_parent(int problem, int doing, std::string_view title) {
  Teller& t = teller();
  std::lock_guard<std::mutex> hold(t.lock);
  if (t.sock < 0) return;
  Message m;
  m.task = t.task;
  m.kind = kNews;
  m.offset = static_cast<std::uint64_t>(problem < 0 ? 0 : problem);
  m.length = static_cast<std::uint64_t>(doing < 0 ? 0 : doing);
  const std::size_t n = std::min<std::size_t>(title.size(), 200);
  std::memcpy(m.why, title.data(), n);
  // a parent gone is seen by the worker's next read
  send_all(t.sock, &m, sizeof m);
}

Pool::~Pool() {
  if (spool_ >= 0) ::close(spool_);
  if (shared_) ::munmap(shared_, sizeof(Offset));
}

bool Pool::open(std::string& error) {
  const char* env = std::getenv("TMPDIR");
  const std::string dir = env && *env ? env : "/tmp";
  spool_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // a file system without unnamed files: a named one, unnamed at once
  if (spool_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = dir + "/qir-run-XXXXXX";
    spool_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (spool_ >= 0) ::unlink(name.c_str());
  }
  if (spool_ < 0) {
    error = "the temporary folder " + dir + (env && *env ? " (TMPDIR)" : "") + " cannot be written (" +
            std::strerror(errno) + "); set TMPDIR to a folder you can write to.";
    return false;
  }
  shared_ = ::mmap(nullptr, sizeof(Offset), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared_ == MAP_FAILED) {
    shared_ = nullptr;
    error = std::string("no memory could be shared with the workers (") + std::strerror(errno) + ").";
    return false;
  }
  new (shared_) Offset(0);
  return true;
}

int Pool::run(const std::vector<bool>& runnable, int workers, const PoolWork& work) {
  const std::size_t n = runnable.size();
  std::vector<Slot> slots(n);
  std::deque<std::size_t> queue;
  for (std::size_t i = 0; i < n; ++i) {
    if (runnable[i]) queue.push_back(i);
    else slots[i].state = Slot::Skipped;
  }
  const std::size_t total = queue.size();
  std::size_t finished = 0, emitted = 0;
  auto* end = static_cast<Offset*>(shared_);
  // bytes of the spool handed on or given up; when they are all it holds, it starts again from its
  // beginning, so that it grows no longer than the results in hand (a file size limit counts its end)
  std::uint64_t consumed = 0;
  const pid_t parent = ::getpid();
  std::vector<Worker> pool(static_cast<std::size_t>(std::max(1, std::min<int>(workers, static_cast<int>(total)))));
  // workers that died with nothing in hand; beyond a few, something kills every worker
  int idle_deaths = 0;
  const int kIdleDeaths = static_cast<int>(pool.size()) + 4;
  std::string no_worker;

  const auto fail_task = [&](std::size_t t, bool fault, const std::string& why) {
    slots[t].state = Slot::Failed;
    slots[t].fault = fault;
    slots[t].failure = why;
    ++finished;
    if (work.progress) work.progress(t, finished, total);
  };
  const auto retire = [&](Worker& w) {
    if (w.sock >= 0) ::close(w.sock);
    w.sock = -1;
    int status = 0;
    if (w.pid > 0) reap(w.pid, status);
    w = Worker{};
  };
  // the next task to a worker; none left: it is let go
  const auto feed = [&](Worker& w) {
    while (!queue.empty()) {
      const std::size_t t = queue.front();
      queue.pop_front();
      std::uint64_t index = t;
      w.task = static_cast<long>(t);
      if (send_all(w.sock, &index, sizeof index)) {
        if (work.news) work.news(t, News{});
        return;
      }
      // it has gone: the task waits for the next worker, its end is seen by poll
      w.task = -1;
      queue.push_front(t);
      return;
    }
    retire(w);
  };
  const auto spawn = [&](Worker& w) -> bool {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
      no_worker = std::strerror(errno);
      return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // the stop signals wait until the child has its own dispositions
    sigset_t stops, old;
    sigemptyset(&stops);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
    ::pthread_sigmask(SIG_BLOCK, &stops, &old);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(sv[0]);
      for (auto& other : pool)
        if (other.sock >= 0) ::close(other.sock);
      default_stop_signals();
      // a worker outlives no parent: killed, stopped or gone, the run's workers go with it
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) _exit(0);
      ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
      serve(sv[1], spool_, end, work);
    }
    const int err = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(sv[1]);
    if (pid < 0) {
      ::close(sv[0]);
      no_worker = std::strerror(err);
      return false;
    }
    w.pid = pid;
    w.sock = sv[0];
    w.task = -1;
    feed(w);
    return true;
  };
  const auto live = [&] {
    return std::count_if(pool.begin(), pool.end(), [](const Worker& w) { return w.pid > 0; });
  };
  const auto died = [&](Worker& w) {
    int status = 0;
    if (w.pid > 0) reap(w.pid, status);
    ::close(w.sock);
    const long t = w.task;
    w = Worker{};
    if (t >= 0) fail_task(static_cast<std::size_t>(t), true, "the process running it " + how_it_ended(status));
    else ++idle_deaths;
    if (!queue.empty() && idle_deaths <= kIdleDeaths) spawn(w);
  };
  const auto message = [&](Worker& w, const Message& m) {
    if (m.task >= n || slots[m.task].state != Slot::Waiting) return;
    if (m.kind == kNews) {
      if (work.news && static_cast<long>(m.task) == w.task)
        work.news(m.task, News{static_cast<int>(std::min<std::uint64_t>(m.offset, 1u << 30)),
                               static_cast<int>(std::min<std::uint64_t>(m.length, 1u << 30)),
                               std::string(m.why, strnlen(m.why, sizeof m.why))});
      return;
    }
    Slot& s = slots[m.task];
    w.task = -1;
    if (m.kind == kResult) {
      s.state = Slot::Kept;
      s.offset = m.offset;
      s.length = m.length;
      ++finished;
      if (work.progress) work.progress(m.task, finished, total);
    } else {
      consumed += m.length;
      const std::string why(m.why, strnlen(m.why, sizeof m.why));
      fail_task(m.task, m.kind == kThrew,
                m.kind == kThrew ? "the run failed (" + why + ")"
                                 : "its results could not be kept in the temporary folder (" + why + ")");
    }
    feed(w);
  };
  const auto hand_on = [&] {
    while (emitted < n && slots[emitted].state != Slot::Waiting) {
      Slot& s = slots[emitted];
      Outcome o;
      if (s.state == Slot::Kept) {
        o.result.resize(s.length);
        std::size_t got = 0;
        while (got < s.length) {
          const ssize_t r = ::pread(spool_, o.result.data() + got, s.length - got, static_cast<off_t>(s.offset + got));
          if (r < 0 && errno == EINTR) continue;
          if (r <= 0) break;
          got += static_cast<std::size_t>(r);
        }
        if (got == s.length) {
          o.ran = true;
        } else {
          o.result.clear();
          o.failure = "its results could not be read back from the temporary folder";
        }
        // the space of a result handed on goes back to the file system
        if (s.length > 0)
          ::fallocate(spool_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(s.offset),
                      static_cast<off_t>(s.length));
        consumed += s.length;
      } else if (s.state == Slot::Failed) {
        o.fault = s.fault;
        o.failure = std::move(s.failure);
      }
      work.done(emitted, o);
      s = Slot{};
      s.state = Slot::Skipped;
      ++emitted;
    }
    // nothing in the spool is wanted any more, and no worker has taken space since: from the start again
    std::uint64_t all = consumed;
    if (all > 0 && end->compare_exchange_strong(all, 0)) consumed = 0;
  };
  const auto stop_all = [&](int sig) {
    for (auto& w : pool)
      if (w.pid > 0) ::kill(w.pid, SIGTERM);
    for (auto& w : pool) retire(w);
    return sig;
  };

  for (auto& w : pool)
    if (!queue.empty() && !spawn(w)) break;
  for (;;) {
    hand_on();
    if (emitted == n) break;
    if (work.tick) work.tick();
    if (const int sig = stop_signal()) return stop_all(sig);
    if (live() == 0) {
      // nothing can run what is left
      while (!queue.empty()) {
        const std::size_t t = queue.front();
        queue.pop_front();
        fail_task(t, false, "no worker process could be started (" + (no_worker.empty() ? std::string("every one died") : no_worker) + ")");
      }
      for (auto& s : slots)
        if (s.state == Slot::Waiting) {
          s.state = Slot::Failed;
          s.fault = true;
          s.failure = "no worker ran it";
        }
      continue;
    }
    std::vector<pollfd> fds;
    fds.push_back(pollfd{stop_fd(), POLLIN, 0});
    for (const auto& w : pool)
      if (w.pid > 0) fds.push_back(pollfd{w.sock, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), work.tick ? std::max(1, work.tick_ms) : -1) < 0 && errno != EINTR)
      return stop_all(SIGTERM);
    for (auto& w : pool) {
      if (w.pid <= 0) continue;
      const auto it = std::find_if(fds.begin(), fds.end(), [&](const pollfd& p) { return p.fd == w.sock; });
      if (it == fds.end() || it->revents == 0) continue;
      char buf[4096];
      const ssize_t r = ::recv(w.sock, buf, sizeof buf, MSG_DONTWAIT);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (r <= 0) {
        died(w);
        continue;
      }
      w.bytes.append(buf, static_cast<std::size_t>(r));
      while (w.pid > 0 && w.bytes.size() >= sizeof(Message)) {
        Message m;
        std::memcpy(&m, w.bytes.data(), sizeof m);
        w.bytes.erase(0, sizeof m);
        message(w, m);
      }
    }
  }
  for (auto& w : pool) retire(w);
  return 0;
}

int usable_cpus() {
  for (int size = 1024; size <= (1 << 16); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(size));
    if (!set) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(size));
    CPU_ZERO_S(bytes, set);
    const int rc = ::sched_getaffinity(0, bytes, set);
    const int count = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return std::max(1, count);
    if (errno != EINVAL) break;
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace qir::cli
