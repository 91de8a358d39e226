// The virtual printer's event loop: one thread waiting in ppoll() on the port, the port's open and
// close watch, standard input and the next simulated deadline. It ends on SIGINT, SIGTERM or SIGHUP,
// or when standard input closes if the options ask for that.
#pragma once

#include "sim/sim_options.h"

// Prints the port's device path as the first line of standard output, then runs until told to end.
// Returns the process exit code; throws when the port, the link or the transcript cannot be made.
int RunSimulator(const SimOptions& options);
