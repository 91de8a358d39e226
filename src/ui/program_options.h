// The command-line options of printcal itself, answered before any window exists: --help,
// --version and --paths (where the program finds its data and keeps its settings). Other arguments
// are left to the window toolkit.
#pragma once

#include <optional>
#include <ostream>

// The name, version and desktop entry the toolkit reports for the program; call before the
// application object is made.
void NameProgram();

// When the arguments hold one of the options, writes its answer to `out` and returns the exit code;
// returns nothing when the window should start.
std::optional<int> AnswerProgramOption(int argc, char** argv, std::ostream& out);
