// The main of every benchmark program: the link layer runs on Qt's event loop and the window
// benchmarks build real widgets, so an application exists while the benchmarks run. Without a
// display the widgets draw offscreen, into memory, as they do in the widget tests.
#include <benchmark/benchmark.h>

#include <QApplication>

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
