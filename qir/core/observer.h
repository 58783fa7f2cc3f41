// Points in a problem's run where an observer (the command line's result records) may read the workspace.
#pragma once

namespace qir::core {

enum class Event {
  ProblemRead,      // READER has prepared the lines and parameters; the search begins
  ProblemSkipped,   // READER refused the problem: NLIN below 20 or QLOW below 2 (or one zone, NLIN = 10)
  LatticesJudged,   // the verdicts are in: ROSTER rows 1..NR hold the accepted lattices
  SolutionsTable,   // the most probable solutions are printed: ROSTER rows 1..NSHOW, in their order
  BestRefined,      // count 0: the best solution refined on all lines (CEL, REFBLK); 1: the high-symmetry
                    // solution of SYMTAB entry 1 printed instead
  ProblemEnd,       // the problem is finished, both passes included
};

// Told of every event of the thread's runs; reads the workspace, never changes it.
struct Observer {
  virtual ~Observer() = default;
  virtual void on(Event e, int count) = 0;  // count: NR for LatticesJudged, NSHOW for SolutionsTable
};

// The observer of this thread's runs; none in the classic run.
void set_observer(Observer* o);
void notify(Event e, int count = 0);

}  // namespace qir::core
