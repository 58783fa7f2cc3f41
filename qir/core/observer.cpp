// The observer of this thread's runs.
#include "qir/core/observer.h"

namespace qir::core {
namespace {
thread_local Observer* current = nullptr;
}  // namespace

void set_observer(Observer* o) { current = o; }

void notify(Event e, int count) {
  if (current) current->on(e, count);
}

}  // namespace qir::core
