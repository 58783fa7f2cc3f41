// qir: the indexing program; with arguments, its command line.
#include "layout/units.h"
#include "qir/cli/cli.h"
#include "qir/run/run.h"

int main(int argc, char** argv) {
  if (argc <= 1) return layout::run(qir::run::QIR);
  return qir::cli::main(argc, argv);
}
