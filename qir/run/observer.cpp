// The observer of this thread's runs.
#include "qir/run/observer.h"

namespace qir::run {
namespace {
thread_local Observer* current = nullptr;
}  // namespace

void set_observer(Observer* o) { current = o; }

void notify(Event e, int count) {
  if (current) current->on(e, count);
}

}  // namespace qir::run
