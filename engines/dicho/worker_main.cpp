// qir-dicho-worker: reads one problem on standard input, writes the cells it finds on standard output.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>

#include <ObjCryst/ObjCryst/General.h>

#include "engines/dicho/plan.h"
#include "engines/dicho/protocol.h"

namespace {

// The folder the program made for the worker (argv[2]), its current folder.
const char* own_folder = nullptr;

// Empties and removes the worker's own folder with calls a signal handler may make: a signal that ends
// the worker may have ended the program that would remove it.
void remove_own_folder() {
  const int dir = open(own_folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    alignas(8) char buf[4096];
    for (;;) {
      const long n = syscall(SYS_getdents64, dir, buf, sizeof buf);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const auto* e = reinterpret_cast<const dirent64*>(buf + at);
        at += e->d_reclen;
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        if (unlinkat(dir, name, 0) != 0) unlinkat(dir, name, AT_REMOVEDIR);
      }
    }
    close(dir);
  }
  rmdir(own_folder);
}

// Every end of the worker but a signal's: its folder goes with it.
[[noreturn]] void leave(int status) {
  if (own_folder) remove_own_folder();
  _exit(status);
}

void on_stop(int sig) {
  if (own_folder) remove_own_folder();
  raise(sig);  // the handler was reset on entry and does not hold the signal back: the default ends us
}

}  // namespace

int main(int argc, char** argv) {
  // A folder named as the program names them is the worker's own to remove.
  if (argc > 2 && std::strstr(argv[2], "/qir-dicho-")) own_folder = argv[2];
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  // SIGPIPE too: a write to the program that went away ends the worker as its going would
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaction(sig, &sa, nullptr);
  // Ended with the program that started it, so an abandoned search does not run on; that program names
  // itself in argv[1], in case it ended before the request was made.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (argc > 1 && std::to_string(getppid()) != argv[1]) leave(2);
  // The program starts the worker with the stop signals held back: one sent before now arrives here.
  sigset_t stops;
  sigemptyset(&stops);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, sig);
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  // The library talks on standard output; our records go on a copy of it, its talk to /dev/null
  // until the plan listens to it.
  const int out = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  if (out < 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0) leave(2);
  close(null);
  // A verbose library exception also saves the library's whole state as ObjCryst<date>.xml into the
  // current folder, which is the user's: the exceptions the steps catch themselves are no news.
  ObjCryst::ObjCrystException::verbose = false;

  qir::dicho::Problem problem;
  std::string error;
  if (!qir::dicho::decode_problem(std::cin, problem, error)) {
    const std::string r = "error " + error + "\n";
    if (write(out, r.data(), r.size()) < 0) leave(2);
    leave(2);
  }
  qir::dicho::run_plan(problem, out);
  // The library's objects need no tidying at exit, and a killed worker never gets there either.
  leave(0);
}
