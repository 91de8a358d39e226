// The print panel, offscreen, over a scripted printer on a pseudo-terminal: progress and the tower's
// level, a pause the printer asks for and the resume button, the printer's prompt answered with M876.
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <fstream>
#include <utility>

#include "app/panels/print_panel.h"
#include "app_fixture.h"
#include "link/connect.h"
#include "link/long_run.h"
#include "print/framing.h"

namespace {

// Six commands and two level comments; the comments are not counted as lines, hence "6 из 6
// строк". The last move ends at Z2, exactly the upper edge of level 2, to test which level an edge
// belongs to.
constexpr const char* kTowerFile =
    "; 1: 0-1 мм: M106 S255\n"
    "; 2: 1-2 мм: M106 S127\n"
    "G92 X0 Y0 Z0 E0\n"
    "G1 Z0.5 F600\n"
    "G1 X10 E1 F1200 ; first line\n"
    "G1 Z1.5\n"
    "G1 X0 E2\n"
    "G1 Z2\n";

class PrintPanelTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any job opens it.
    std::ofstream(path_) << kTowerFile;
    printer_.SetResponder([this](const std::string& line) { return Reply(line); });
    ConnectTo(printer_.SlavePath());
    printer_.Write("start\n");
    ASSERT_TRUE(WaitOnline());
  }

  // A printer that acknowledges every framed line, tells its capabilities, reports its position,
  // and at the given line asks for a pause or shows a prompt.
  std::string Reply(const std::string& line) {
    TFramedLine framed;
    // Lines of the print come framed, with a number and a checksum. Of the unframed ones M876
    // alone is answered, since the reply to a prompt arrives that way, outside the numbered lines.
    if (!ParseFramedLine(line, framed)) {
      if (!line.starts_with("M876")) return "";
      // The answer frees the command that waited for it (its "ok" first), then M876's own "ok".
      return std::exchange(waitingForAnswer_, false) ? "ok\nok\n" : "ok\n";
    }
    // Stores the bare command without its number and checksum, so the tests can search for plain
    // text such as "G1 Z5.5 F600".
    sent_.push_back(std::string(framed.command));
    // Host actions are listed but no temperature auto-report, which is why the first test expects
    // M876 P1 and no M155 S2.
    if (framed.command == "M115") return "FIRMWARE_NAME:Marlin 2.1\nCap:HOST_ACTION_COMMANDS:1\nok\n";
    // The position is fixed at the state after the first move. The pause test builds on it: Z 0.5
    // plus 5 gives the lift to Z5.5, and the resume goes back to X10 Y0 and E1.
    if (framed.command == "M114") return "X:10.00 Y:0.00 Z:0.50 E:1.00 Count X:800 Y:0 Z:200\nok\n";
    if (framed.command == "G1 X10 E1 F1200") {
      // A prompt holds the firmware in the command that showed it, as a filament change does.
      waitingForAnswer_ = actionAtFirstMove_.find("prompt_show") != std::string::npos;
      // With a prompt the ok is held back, so the print cannot go on until M876 arrives. A pause
      // or a restart text is followed by the ok at once.
      return actionAtFirstMove_ + (waitingForAnswer_ ? "" : "ok\n");
    }
    return "ok\n";
  }

  template <class T>
  T* InPanel(const char* name) {
    T* widget = panel_.findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) ADD_FAILURE() << "the panel has no " << name;
    return widget;
  }

  QTemporaryDir dir_;
  // Built from dir_, which therefore has to be declared above it.
  std::string path_ = dir_.filePath(QStringLiteral("tower.gcode")).toStdString();
  PtyPeer printer_;
  TPrintPanel panel_;
  std::vector<std::string> sent_;
  // Text the printer sends in answer to the first extruding move, ahead of any ok. Left empty, the
  // move is simply acknowledged.
  std::string actionAtFirstMove_;
  bool waitingForAnswer_ = false;
};

TEST_F(PrintPanelTest, ShowsProgressLevelAndTheEnd) {
  TPrintJob job(path_, TPrintFile::FromPath(path_));
  panel_.SetJob(&job);
  panel_.show();
  EXPECT_EQ(InPanel<QLabel>("LabelPrintFile")->text(), QStringLiteral("Файл: tower.gcode"));
  ASSERT_TRUE(job.Start()) << job.EndReason();
  ASSERT_TRUE(WaitUntil([&] { return !job.Active(); })) << job.EndReason();
  EXPECT_EQ(job.State(), TPrintState::kFinished) << job.EndReason();
  auto* progress = InPanel<QProgressBar>("ProgressBarPrint");
  EXPECT_EQ(progress->value(), 6);
  EXPECT_EQ(progress->maximum(), 6);
  EXPECT_EQ(progress->text(), QStringLiteral("6 из 6 строк (100%)"));
  EXPECT_EQ(InPanel<QLabel>("LabelPrintHeight")->text(), QStringLiteral("Высота: 2 мм"));
  EXPECT_EQ(InPanel<QLabel>("LabelPrintLevel")->text(), QStringLiteral("Уровень 2: M106 S127"))
      << "the top of the last level belongs to it";
  EXPECT_EQ(InPanel<QLabel>("LabelPrintState")->text(), QStringLiteral("Печать завершена."));
  EXPECT_FALSE(InPanel<QPushButton>("ButtonPrintCancel")->isEnabled());
  EXPECT_EQ(sent_.front(), "M110 N0");
  EXPECT_NE(std::find(sent_.begin(), sent_.end(), "M876 P1"), sent_.end())
      << "prompt support is announced where the firmware has host actions";
  EXPECT_EQ(std::find(sent_.begin(), sent_.end(), "M155 S2"), sent_.end())
      << "no auto-report asked of a firmware that does not say it has one";
}

TEST_F(PrintPanelTest, PrinterAsksForAPauseAndTheButtonResumes) {
  actionAtFirstMove_ = "//action:pause\n";
  TPrintJob job(path_, TPrintFile::FromPath(path_));
  panel_.SetJob(&job);
  ASSERT_TRUE(job.Start());
  // A job that ends early also stops the wait, so a failure shows its reason at once and not after
  // the full timeout. The button's text then tells a pause from an end.
  ASSERT_TRUE(WaitUntil([&] { return job.State() == TPrintState::kPaused || !job.Active(); }))
      << job.EndReason();
  auto* pause = InPanel<QPushButton>("ButtonPrintPause");
  EXPECT_EQ(pause->text(), QStringLiteral("Продолжить"));
  EXPECT_EQ(pause->accessibleName(), pause->text());
  EXPECT_NE(std::find(sent_.begin(), sent_.end(), "G1 Z5.5 F600"), sent_.end())
      << "the pause lifts Z by 5 mm";
  const size_t linesPaused = job.Progress().linesDone;
  // Cleared so that the printer could not ask for a second pause if the same move came again.
  actionAtFirstMove_.clear();
  pause->click();
  ASSERT_TRUE(WaitUntil([&] { return !job.Active(); })) << job.EndReason();
  EXPECT_EQ(job.State(), TPrintState::kFinished) << job.EndReason();
  EXPECT_LT(linesPaused, job.Progress().linesDone);
  const auto back = std::find(sent_.begin(), sent_.end(), "G1 X10 Y0 F3000");
  ASSERT_NE(back, sent_.end()) << "the resume goes back to where the pause began";
  // The search begins at the move back, so it proves that E is set after the return and not merely
  // at some time in the print.
  EXPECT_NE(std::find(back, sent_.end(), "G92 E1"), sent_.end()) << "and sets E back to the noted value";
}

TEST_F(PrintPanelTest, PromptIsAnsweredWithTheChosenButton) {
  actionAtFirstMove_ =
      "//action:prompt_begin Filament runout\n//action:prompt_button Continue\n//action:prompt_button Stop\n"
      "//action:prompt_show\n";
  TPrintJob job(path_, TPrintFile::FromPath(path_));
  panel_.SetJob(&job);
  ASSERT_TRUE(job.Start());
  QMessageBox* box = nullptr;
  ASSERT_TRUE(
      WaitUntil([&] { return (box = panel_.findChild<QMessageBox*>("MessageBoxPrintPrompt")) != nullptr; }));
  EXPECT_EQ(box->text(), QStringLiteral("Filament runout"));
  ASSERT_EQ(box->buttons().size(), 2);
  QAbstractButton* stop = nullptr;
  // The button is found by its text, so the test does not lean on the order in which the box lists
  // its buttons.
  for (QAbstractButton* button : box->buttons()) {
    if (button->text() == QStringLiteral("Stop")) stop = button;
  }
  ASSERT_NE(stop, nullptr) << "the printer's buttons are the box's";
  printer_.ClearReceived();
  stop->click();
  // Buttons count from zero in the order the printer named them: Continue is 0 and Stop is 1. The
  // line end directly after S1 shows that the command went unframed, as a framed one would have
  // its checksum there.
  EXPECT_TRUE(WaitUntil([&] { return printer_.Received().find("M876 S1\r\n") != std::string::npos; }))
      << "the choice goes back as M876 with the button's index";
  ASSERT_TRUE(WaitUntil([&] { return !job.Active(); }));
  EXPECT_EQ(job.State(), TPrintState::kFinished) << job.EndReason();
}

TEST_F(PrintPanelTest, RestartedPrinterStopsThePrintAndGetsNothingMore) {
  // The ok still follows this text, so the test also shows that an acknowledgement after the
  // restart does not carry the print on.
  actionAtFirstMove_ = "start\n";
  TPrintJob job(path_, TPrintFile::FromPath(path_));
  panel_.SetJob(&job);
  ASSERT_TRUE(job.Start());
  ASSERT_TRUE(WaitUntil([&] { return !job.Active(); }));
  EXPECT_EQ(job.State(), TPrintState::kFailed);
  const QString shown = InPanel<QLabel>("LabelPrintState")->text();
  EXPECT_TRUE(shown.contains(QStringLiteral("перезапустился")) &&
              shown.contains(QStringLiteral("высота 0.5 мм")))
      << "the reason, the line and the height are shown: " << shown.toStdString();
  printer_.ClearReceived();
  // Keeps the program running for a while, so that a delayed command or query would show up in the
  // cleared buffer.
  WaitFor(300);
  EXPECT_EQ(printer_.Received(), "") << "nothing is sent to a board that restarted";
  EXPECT_TRUE(LongRunName().empty()) << "the printer is free again";
}

}  // namespace
