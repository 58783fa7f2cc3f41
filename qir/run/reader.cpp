// READER until the deck reader is built: cards are read and listed one by one until ECHO ends the run.
#include "qir/run/run.h"

namespace qir::run {

void READER(int&, int&, int&, int&, float&, float&, float&, float&, int&) {
  for (;;) ECHO();
}

}  // namespace qir::run
