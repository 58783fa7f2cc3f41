// Tasks run side by side in worker processes forked from this one, their results handed back in task order
// as soon as they are in.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qir::cli {

// What became of a task.
struct Outcome {
  bool ran = false;     // its result came back
  std::string result;   // the worker's text
  bool fault = false;   // the worker died with the task in hand, or the work threw: a program fault
  std::string failure;  // when it did not come back: why, in a few words ("ended by signal 9 (Killed)")
};

// What a worker says it is on, for a progress line: a task given to a worker comes first with all zero.
struct News {
  int problem = 0;
  int doing = 0;
  std::string title;
};

struct PoolWork {
  // In a worker: the result of task i, a text of any length.
  std::function<std::string(std::size_t)> run;
  // In this process, in task order, once task i and every task before it are done: what became of it. A
  // task not runnable comes with ran false and no failure.
  std::function<void(std::size_t, Outcome&)> done;
  // In this process, as task i is done (in whatever order): how many of the runnable tasks are, of how many.
  std::function<void(std::size_t i, std::size_t done, std::size_t total)> progress;
  // In this process: task i given to a worker, then what its worker says of it (`tell_parent`). Without
  // it the workers say nothing.
  std::function<void(std::size_t i, const News&)> news;
  // In this process, every `tick_ms` milliseconds at least while tasks run, and after every event.
  std::function<void()> tick;
  int tick_ms = 250;
};

// In a worker whose pool takes news: tells this process what its task is on (cut to 200 bytes of title).
// Anywhere else, and from any thread, nothing or a message; cheap either way.
void tell_parent(int problem, int doing, std::string_view title);

class Pool {
 public:
  Pool() = default;
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Makes the file the results pass through: unnamed, in the temporary folder (TMPDIR, else /tmp), so that
  // nothing is left there however the run ends. False, with a sentence, when it cannot be made.
  bool open(std::string& error);
  // Runs every runnable task in at most `workers` processes, each taking the next task when it is done
  // with one. The workers die with this process. A worker that dies is replaced and the task it had in
  // hand reported as a fault; every other task still runs. Returns 0, or the stop signal (SIGINT, SIGTERM,
  // SIGHUP) that ended the run early: the workers are then stopped and reaped, and `done` is called no more.
  int run(const std::vector<bool>& runnable, int workers, const PoolWork& work);

 private:
  int spool_ = -1;
  void* shared_ = nullptr;
};

// The processors this process may run on (its affinity under taskset or a batch system's cpuset), at least 1.
int usable_cpus();

}  // namespace qir::cli
