// Running one of the build's command-line programs from a test, as a shell would: in a folder of
// the test's, with a limit on the size of the files it may write. POSIX only (the limit is a
// resource limit of the child).
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args` in `folder` and waits for its end; with `fileSizeLimit`, files it writes
// cannot grow beyond it (a write past it fails). A run that does not end by itself within the time
// limit, or ends by a signal, is a test failure and gives exit code -1.
ProgramRun RunProgram(const std::string& program, const std::string& folder,
                      const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY);
