// The reference: the program's own import (an ImportPass) given the
// presence check as first designed, which reads the whole reserve table for
// every performance group. Kept only here, to check that the program's own
// check finds the same groups present, so that the run stores the same rows,
// and to show what that check saves.
#pragma once

#include "bench/phase_runner.h"

namespace orbiloge::bench {

// Imports the answer at `args.doc` into the database at `args.db` with the
// reference's presence check, and writes one line "ORDER GROUP 0|1" to
// `args.answers` per group checked (1: already present), in the order checked.
//
// When one full read times the number of groups would pass
// `args.budgetSeconds`, only a sample of groups (spread over the run, enough
// for about `args.sampleSeconds` of full reads) is read in full; the others
// are answered by the same rule from the keys held in memory, and the time is
// estimated.
//
// Returns: seconds, estimated (0/1), first_read_seconds, full_reads,
// full_read_mean, checked, created, present, disagreements (sampled: full
// reads and in-memory answers that differ), error_lines, peak_kb, and
// system_error when the run failed.
Results runReference(const PhaseArgs& args);

}  // namespace orbiloge::bench
