// qir-dicho-worker: reads one problem on standard input, writes the cells it finds on standard output.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include <ObjCryst/ObjCryst/General.h>

#include "engines/dicho/plan.h"
#include "engines/dicho/protocol.h"

int main(int argc, char** argv) {
  // Killed with the program that started it, so an abandoned search does not run on; that program
  // names itself in argv[1], in case it ended before the request was made.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc > 1 && std::to_string(getppid()) != argv[1]) return 2;
  // The library talks on standard output; our records go on a copy of it, its talk to /dev/null
  // until the plan listens to it.
  const int out = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  if (out < 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0) return 2;
  close(null);
  // A verbose library exception also saves the library's whole state as ObjCryst<date>.xml into the
  // current folder, which is the user's: the exceptions the steps catch themselves are no news.
  ObjCryst::ObjCrystException::verbose = false;

  qir::dicho::Problem problem;
  std::string error;
  if (!qir::dicho::decode_problem(std::cin, problem, error)) {
    const std::string r = "error " + error + "\n";
    if (write(out, r.data(), r.size()) < 0) return 2;
    return 2;
  }
  qir::dicho::run_plan(problem, out);
  // The library's objects need no tidying at exit, and a killed worker never gets there either.
  _exit(0);
}
