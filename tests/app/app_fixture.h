// Shared fixture of the window tests: a fresh main window whose settings live in a temporary
// folder, modal message boxes answered at once, widgets found by their component names, the
// terminal read back line by line, and the two printers a test can talk to: a scripted
// pseudo-terminal (PtyPeer) and the virtual printer printcal-sim.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "app/desk/connection.h"
#include "app/desk/manual_control.h"
#include "app/desk/terminal.h"
#include "app/form1.h"
#include "app/pages/bed_page.h"
#include "app/pages/feed_page.h"
#include "app/pages/speed_page.h"
#include "app/pages/tower_page.h"
#include "support/event_wait.h"
#include "support/widget_input.h"
#ifndef _WIN32
#include "support/pty_peer.h"
#endif

// The virtual printer: printcal-sim started with `arguments`, its device read from its first line.
class VirtualPrinter {
 public:
  explicit VirtualPrinter(const QStringList& arguments = {});
  ~VirtualPrinter();
  VirtualPrinter(const VirtualPrinter&) = delete;
  VirtualPrinter& operator=(const VirtualPrinter&) = delete;

  // The device path to enter in the port field; empty when the simulator did not start.
  const QString& Port() const { return port_; }

 private:
  QProcess process_;
  QString port_;
};

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TForm1& Form() { return *form_; }

  // The component of that name, of kind T; the test fails (and gets nullptr) when there is none.
  template <class T = QWidget>
  T* Find(const char* name) {
    T* widget = form_->findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) ADD_FAILURE() << "the window has no component " << name << " of this kind";
    return widget;
  }

  // Restart: the window is closed (settings saved) and a new one is created from the same
  // settings folder.
  void RestartProgram();
  // The window is destroyed without its close steps (nothing saved) and a new one is created from
  // the settings file as it stands.
  void StartProgramAgain();
  // The window is closed as the user closes it.
  void CloseProgram();
  // Deletes the settings file, as on the very first start.
  void ForgetSettings();
  QString SettingsPath() const;

  // Lines of MemoTerminal, queued lines included.
  QStringList TerminalLines();
  // True once MemoTerminal has shown `line` as one of its lines.
  bool WaitForTerminalLine(const QString& line, int timeoutMs = kEventuallyMs);

  // Enters the port and presses "Подключиться"; then waits for the printer to greet when asked.
  void ConnectTo(const QString& port);
  void ConnectTo(const std::string& port) { ConnectTo(QString::fromStdString(port)); }
  bool WaitOnline(int timeoutMs = kEventuallyMs);
  // Disconnects without the notice of the disconnect button.
  void DropLink();

  // Text of the popup notice on screen, empty when none is shown.
  QString NoticeText();
  void CloseNotice();

  MessageBoxAnswerer boxes;

 private:
  static void ForgetPrinterState();
  void CreateForm();

  QTemporaryDir settingsDir_;
  std::unique_ptr<TForm1> form_;
};

// The tests' short column rewritten into a small fan tower (100 % down to 0 in steps of 25, a level
// each millimetre) in `folder`; its path. It prints in seconds.
std::string WriteShortTower(const QTemporaryDir& folder);
