// The reset at the start of every run: each piece of the run's state, in the
// records of state/run_state.h and in the subsystems that own the rest, back
// to its start value.
#pragma once

/// Sets every piece of the run's state listed in state/run_state.h to its start
/// value. Closes nothing: handles of an earlier run in the same process are
/// dropped unchecked, and a window it left up is forgotten, not drawn over.
void ResetRunState();
