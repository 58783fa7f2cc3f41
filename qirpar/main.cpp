// qirpar: the input preparation dialogue.
#include "layout/units.h"
#include "qirpar/qirpar.h"

int main() { return layout::run(qirpar::QIRPAR); }
