// One gtest main for every test program: a QApplication exists for the whole run, so widget,
// timer and serial-port tests share the real event loop. Pure tests simply ignore it.
#include <QApplication>
#include <gtest/gtest.h>

// Qt and the sound and font libraries keep one-time allocations until exit; LeakSanitizer would report
// them from every test program, so it is off (AddressSanitizer and UBSan still run).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
