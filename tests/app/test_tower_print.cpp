// Printing from the tower page against the virtual printer: the tower just written is printed with
// "Печать", its level is then chosen by the measured height; a disconnect during a print asks first
// and cancels the print when the user agrees, and keeps printing when not.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/desk/print_guard.h"
#include "app/pages/tower_page.h"
#include "app/panels/print_panel.h"
#include "app_fixture.h"
#include "link/connect.h"
#include "link/print_job.h"

namespace {

// Runs whole prints from the tower page against a simulated printer on a port of its own. SetUp
// swaps three global hooks, the file chooser, the result opener and the question asked before
// ending a print, for versions that need no user; TearDown puts the saved ones back. A test
// connects, has the page write a fan tower from a copied G-code file, starts the print and follows
// it through Job(). The hooks read chosen and endPrint when they are called, so a test can change
// the answers while it runs.
constexpr int kPrintMs = 120000;

class TowerPrintTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The hooks outlive the fixture, and two of the replacements capture this, so the originals
    // are kept for TearDown to restore. Left in place, they would point to a destroyed object in
    // the next test.
    savedChooser_ = TempColumnChooseFile;
    savedOpener_ = TempColumnOpenResult;
    savedAsk_ = AskToEndPrint;
    TempColumnChooseFile = [this](QWidget*) { return chosen; };
    TempColumnOpenResult = [](const QString&) {};
    AskToEndPrint = [this](QWidget*) {
      ++asked;
      return endPrint;
    };
  }
  void TearDown() override {
    TempColumnChooseFile = savedChooser_;
    TempColumnOpenResult = savedOpener_;
    AskToEndPrint = savedAsk_;
    AppFixture::TearDown();
  }

  // The ASSERTs here leave only this helper, which is why tests wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well. The simulator is kept in a member so that it lasts
  // beyond this call.
  void Connect(const QStringList& options) {
    sim_ = std::make_unique<VirtualPrinter>(options);
    ASSERT_FALSE(sim_->Port().isEmpty());
    ConnectTo(sim_->Port());
    ASSERT_TRUE(WaitOnline());
  }

  // A fan tower of 1 mm levels (100, 75, 50, 25, 0 %) written from the short column by the page.
  void WriteFanTower() {
    ASSERT_TRUE(dir_.isValid());
    // The page is given a copy in the temporary folder, so the shared test data stays unchanged
    // whatever is written.
    chosen = dir_.filePath(QStringLiteral("column.gcode"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PRINTCAL_TEST_DATA "/print/short-column.gcode"), chosen));
    Find<QComboBox>("ComboBoxTowerSetting")
        ->setCurrentIndex(
            Find<QComboBox>("ComboBoxTowerSetting")->findText(QStringLiteral("Обдув"), Qt::MatchStartsWith));
    Find<QLineEdit>("EditTowerLevelHeight")->setText(QStringLiteral("1"));
    // Going from 100 down to 0 in steps of 25 gives five values, one for each 1 mm level.
    Find<QLineEdit>("TDBEditTFrom")->setText(QStringLiteral("100"));
    Find<QLineEdit>("TDBEditTTo")->setText(QStringLiteral("0"));
    Find<QLineEdit>("TDBEditTStep")->setText(QStringLiteral("25"));
    Find<QPushButton>("ButtonTempColumn")->click();
    ASSERT_TRUE(NoticeText().startsWith(QStringLiteral("Файл обработан"))) << NoticeText().toStdString();
    // Closing the notice keeps its text from being taken for one raised later in the test.
    CloseNotice();
  }

  // Null until a print has been started, so tests check it before using the job.
  TPrintJob* Job() { return Form().TowerPage->PrintPanel->Job(); }

  QString chosen;
  // By default the question is answered with "keep printing"; a test sets this to true to agree to
  // the cancel.
  bool endPrint = false;
  int asked = 0;

 private:
  std::function<QString(QWidget*)> savedChooser_;
  std::function<void(const QString&)> savedOpener_;
  std::function<bool(QWidget*)> savedAsk_;
  QTemporaryDir dir_;
  std::unique_ptr<VirtualPrinter> sim_;
};

TEST_F(TowerPrintTest, TheTowerJustWrittenIsPrintedAndItsLevelChosenByHeight) {
  ASSERT_NO_FATAL_FAILURE(Connect({"--time-scale", "100", "--advanced-ok"}));
  // The printer is already online here, so the missing tower is what keeps the button disabled.
  EXPECT_FALSE(Find<QPushButton>("ButtonPrintTower")->isEnabled()) << "no tower written yet";
  ASSERT_NO_FATAL_FAILURE(WriteFanTower());
  ASSERT_TRUE(Find<QPushButton>("ButtonPrintTower")->isEnabled());
  Find<QPushButton>("ButtonPrintTower")->click();
  ASSERT_NE(Job(), nullptr) << NoticeText().toStdString();
  EXPECT_FALSE(Find<QPushButton>("ButtonPrintFile")->isEnabled()) << "one print at a time";
  // Waits for the job to end in whatever state, not just for success, so a failed print stops the
  // wait early and the next check can print its reason.
  ASSERT_TRUE(WaitUntil([&] { return !Job()->Active(); }, kPrintMs));
  EXPECT_EQ(Job()->State(), TPrintState::kFinished) << Job()->EndReason() << "\n"
                                                    << TerminalLines().join('\n').toStdString();
  const QProgressBar* progress = Find<QProgressBar>("ProgressBarPrint");
  EXPECT_EQ(progress->value(), progress->maximum()) << "every line counted";
  EXPECT_TRUE(Find<QLabel>("LabelPrintLevel")->isVisibleTo(Form().TowerPage->PrintPanel))
      << "a tower's file has its level shown";
  // Up to two numbered lines are tolerated in the log; more would mean that the stream itself is
  // being logged.
  EXPECT_FALSE(TerminalLines().filter(QRegularExpression(QStringLiteral("^N\\d+ "))).size() > 2)
      << "the stream's lines are counted on the panel, not logged one by one";

  // 2.5 mm in 1 mm levels is the third level, and the third of 100, 75, 50, 25, 0 is 50 %.
  Find<QLineEdit>("EditTowerMeasuredHeight")->setText(QStringLiteral("2.5"));
  Find<QPushButton>("ButtonChooseTowerLevel")->click();
  EXPECT_TRUE(Find<QPlainTextEdit>("MemoTowerChoice")
                  ->toPlainText()
                  .startsWith(QStringLiteral("Уровень 3: Обдув 50 %")))
      << Find<QPlainTextEdit>("MemoTowerChoice")->toPlainText().toStdString();
}

TEST_F(TowerPrintTest, DisconnectDuringAPrintAsksAndCancelsOnlyWhenAgreed) {
  // Real speed: the print is still running when the user presses the button.
  ASSERT_NO_FATAL_FAILURE(Connect({}));
  ASSERT_NO_FATAL_FAILURE(WriteFanTower());
  Find<QPushButton>("ButtonPrintTower")->click();
  ASSERT_NE(Job(), nullptr);
  // A job that exists may not be printing yet, so the test waits for that state before it
  // disconnects.
  ASSERT_TRUE(WaitUntil([&] { return Job()->State() == TPrintState::kPrinting; }));

  Find<QPushButton>("ButtonDisConnect")->click();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(Job()->Active()) << "the user chose to keep printing";
  EXPECT_TRUE(PrinterOnline);

  endPrint = true;
  // The same click is repeated with the other answer. The checks follow without a wait, so both
  // the cancel and the disconnect have to be complete when click() returns.
  Find<QPushButton>("ButtonDisConnect")->click();
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(PrinterOnline) << "disconnected once the print was cancelled";
  // The state must be kCancelled, which tells a cancel the user agreed to from a print that ended
  // in another way, and the job must still be there to be asked.
  EXPECT_EQ(Job()->State(), TPrintState::kCancelled) << Job()->EndReason();
}

}  // namespace
