// The measured phases, each run in a process of its own (phase_runner.h).
#pragma once

#include "bench/phase_runner.h"

namespace orbiloge::bench {

// Runs the phase `args.phase` names and writes its results to `args.out`:
//   walk:      the parse and walk of the answer alone, `repeat` times;
//   import:    the import as the program does it (one window of an
//              ImportPass), with the counts and failure of its result; with
//              `args.ledger`, the ledger beside the database opened before
//              it and closed after as the program's pass does, and what it
//              wrote;
//   floor:     one read of every stored key plus the rows the import appended
//              to `source` (those past `baseRows`) inserted again;
//   reference: the reference import (reference_run.h);
//   pass, windows: the always-on pass (always_on.h).
// Returns the process's exit status; fails on an unknown phase.
int runPhase(const PhaseArgs& args);

}  // namespace orbiloge::bench
