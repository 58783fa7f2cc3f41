// The stop signals of a run: caught into a flag and a pipe, handed back to their defaults in workers.
#include "qir/cli/stop.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace qir::cli {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t caught = 0;
int pipe_fds[2] = {-1, -1};

void on_stop(int sig) {
  if (caught == 0) caught = sig;
  const int saved = errno;
  const char byte = 1;
  if (pipe_fds[1] >= 0 && ::write(pipe_fds[1], &byte, 1) < 0) {
    // the pipe is full: it is readable already
  }
  errno = saved;
}

sigset_t stop_set() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : kStopSignals) sigaddset(&s, sig);
  return s;
}

}  // namespace

void catch_stop_signals() {
  if (pipe_fds[0] < 0 && ::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) pipe_fds[0] = pipe_fds[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a write blocked on a pipe or a device returns, and the run can stop
  for (int sig : kStopSignals) ::sigaction(sig, &sa, nullptr);
}

void ignore_write_signals() {
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  ::sigaction(SIGPIPE, &ign, nullptr);
  ::sigaction(SIGXFSZ, &ign, nullptr);
}

int stop_signal() { return caught; }

int stop_fd() { return pipe_fds[0]; }

void default_stop_signals() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int sig : kStopSignals) ::sigaction(sig, &sa, nullptr);
  for (int& fd : pipe_fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  caught = 0;
}

void end_by(int sig) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(sig);
  _exit(128 + sig);  // not reached for the stop signals, whose default is to end the process
}

HoldSignals::HoldSignals() {
  const sigset_t s = stop_set();
  ::pthread_sigmask(SIG_BLOCK, &s, &old_);
}

HoldSignals::~HoldSignals() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace qir::cli
