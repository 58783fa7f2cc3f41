// qir: the indexing program.
#include "layout/units.h"
#include "qir/run/run.h"

int main() { return layout::run(qir::run::QIR); }
