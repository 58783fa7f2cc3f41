// Stopping a run in order: SIGINT, SIGTERM and SIGHUP are caught, so that the run stops its workers, removes
// what it has not finished, and then ends as the signal asks.
#pragma once

#include <signal.h>

namespace qir::cli {

// Catches the three signals; a call they interrupt is not restarted, so a blocked write gives way.
void catch_stop_signals();
// Ignores SIGPIPE and SIGXFSZ: a reader that went away, or a file size limit reached, is an error of the
// write that met it (said, and the run goes on), not the end of the program.
void ignore_write_signals();
// The signal caught; 0 while none was.
int stop_signal();
// Readable once a signal is caught, for poll.
int stop_fd();
// In a forked worker: the three signals back to their defaults, the catching's descriptors closed.
void default_stop_signals();
// Ends the process as the signal would have, had it not been caught.
[[noreturn]] void end_by(int signal);

// Holds the three signals back while it lives, so that a file being written is finished or removed before
// the signal ends the process.
class HoldSignals {
 public:
  HoldSignals();
  ~HoldSignals();
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;

 private:
  sigset_t old_;
};

}  // namespace qir::cli
