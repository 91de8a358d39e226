/*
 * Turns the kernel's resource usage record for the process into one number.
 */
#include "support/process_cpu.h"

#include <sys/resource.h>

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // A timeval splits whole seconds from microseconds: 2 and 500000 give 2.5.
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
