/*
 * Runs a program in a child process, waits for it to finish, and collects its exit code and both
 * output streams into one value. A start that fails, a crash and a time-out all end in the same
 * test failure.
 */
#include "support/program_run.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <csignal>

namespace {

constexpr int kRunTimeoutMs = 120000;  // generous: the programs run under ASan on a loaded machine

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::string& folder,
                      const std::vector<std::string>& args, rlim_t fileSizeLimit) {
  QProcess process;
  process.setWorkingDirectory(QString::fromStdString(folder));
  process.setChildProcessModifier([fileSizeLimit] {
    // Resource limits and ignored signals both survive exec, so what is set here in the child
    // reaches the started program and leaves the test process alone.
    if (fileSizeLimit == RLIM_INFINITY) return;
    const rlimit limit{fileSizeLimit, fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of ending the program
  });
  QStringList arguments;
  for (const std::string& arg : args) arguments << QString::fromStdString(arg);
  process.start(QString::fromStdString(program), arguments);
  ProgramRun run;
  if (!process.waitForFinished(kRunTimeoutMs) || process.exitStatus() != QProcess::NormalExit) {
    ADD_FAILURE() << program << " must end by itself";
    return run;
  }
  run.exitCode = process.exitCode();
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  return run;
}
