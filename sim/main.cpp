// printcal-sim: a virtual G-code printer on a pseudo-terminal.
#include <exception>
#include <iostream>

#include "sim/sim_loop.h"
#include "sim/sim_options.h"

// Parses the arguments and runs the simulator; without options it prints the parser's message and
// returns its exit code, and a standard exception from the run returns 1.
int main(int argc, char** argv) {
  const SimOptionsResult parsed = ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    (parsed.exitCode == 0 ? std::cout : std::cerr) << parsed.message;
    return parsed.exitCode;
  }
  try {
    return RunSimulator(*parsed.options);
  } catch (const std::exception& e) {
    std::cerr << "printcal-sim: " << e.what() << "\n";
    return 1;
  }
}
