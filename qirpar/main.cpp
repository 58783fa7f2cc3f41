// qirpar: the input preparation dialogue; --help and --version print and exit.
#include <cstdio>
#include <string>

#include "layout/units.h"
#include "qirpar/qirpar.h"

int main(int argc, char** argv) {
  if (argc > 1) return qirpar::arguments(argc, argv);
  return layout::run(qirpar::QIRPAR);
}
