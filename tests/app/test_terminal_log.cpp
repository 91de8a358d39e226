// The terminal's context menu, the log saved from it as UTF-8 text, and runs of the firmware's busy
// line shown as one counted line.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "app/desk/terminal.h"
#include "app_fixture.h"
#include "link/connect.h"
#include "support/platform_text.h"

namespace {

// Builds a terminal with four logged lines, then checks it from three sides: the context menu, the
// file written from the log, and the lines shown in the pane. Text goes in through LogToTerminal
// and is read back either through TerminalLines or straight from the memo's document. The two ways
// differ in timing: logged lines are queued first, so a test that reads the memo directly has to
// call Flush or wait for the timer. The busy line is the one text whose repeats collapse into a
// counted line, and Counted builds the form expected for it.
const char* const kSaveAction = "Сохранить журнал…";
const char* const kBusy = "echo:busy: processing";

// The busy line as the pane shows a run of `count` of them, in UTF-8.
std::string Counted(int count) {
  // A run of one has no suffix, so Counted(1) is the bare busy line and Counted(3) is "echo:busy:
  // processing ×3".
  return kBusy + (count > 1 ? " ×" + std::to_string(count) : std::string());
}

class TerminalLogTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    LogToTerminal("COM PORT CLOSE", false);
    // kExpected holds this same line in UTF-8, so the comparisons succeed only if the terminal
    // converts the bytes from the code page.
    LogToTerminal("\xcf\xf0\xe8\xed\xf2\xe5\xf0 \xee\xf2\xea\xeb\xfe\xf7\xe5\xed", false);  // code page 1251
    // The empty line has to survive as a line of its own; it is the doubled newline in kExpected.
    LogToTerminal("", false);
    LogToTerminal("ok", false);
  }

  // The menu the terminal opens on a right click.
  QMenu* OpenContextMenu() {
    QPlainTextEdit* memo = Find<QPlainTextEdit>("MemoTerminal");
    const QPoint at(20, 20);
    // The event carries the point twice, in viewport and in screen coordinates. It lives on the
    // stack, which suits sendEvent: the call delivers it at once and takes no ownership.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, memo->viewport()->mapToGlobal(at));
    QApplication::sendEvent(memo->viewport(), &event);
    QMenu* menu = nullptr;
    // The menu is searched for among the visible top-level widgets, as nothing hands it back. If
    // none appears in time the result is null, so callers must check it.
    WaitUntil([&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<QMenu*>(widget); found != nullptr && found->isVisible()) menu = found;
      }
      return menu != nullptr;
    });
    return menu;
  }

  // Triggers "Сохранить журнал…" and answers its file dialog with `path`.
  void SaveThroughTheMenu(const QString& path) {
    QMenu* menu = OpenContextMenu();
    ASSERT_NE(menu, nullptr) << "a right click opens the terminal's menu";
    QAction* save = menu->actions().last();
    ASSERT_EQ(save->text(), QString::fromUtf8(kSaveAction));
    // The timer is local, so the dialog can only be answered while trigger() below is still
    // running, from the dialog's own event loop. It therefore has to be started before trigger().
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      // Ticks that come before the dialog is up find no modal file dialog, do nothing and leave
      // the next tick to try again.
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        dialog->selectFile(path);
        // QFileDialog declares accept() protected while QDialog has it public, so the cast makes
        // the call compile; being virtual, it still runs the file dialog's version.
        static_cast<QDialog*>(dialog)->accept();  // as the dialog's Save button does
      }
    });
    answer.start(20);
    menu->close();
    save->trigger();
  }

  // The marker keeps a file that cannot be opened apart from an empty one, which a test below
  // expects. Opening without QIODevice::Text returns line endings as stored, so comparisons cover
  // them too.
  static QByteArray Content(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  // The lines of the pane in UTF-8, readable when a comparison fails.
  std::vector<std::string> ShownLines() {
    std::vector<std::string> lines;
    for (const QString& line : TerminalLines()) lines.push_back(line.toStdString());
    return lines;
  }

  // Reads the document as it stands, so queued lines must be flushed before the call.
  static std::string LastLine(const QPlainTextEdit* memo) {
    return memo->document()->lastBlock().text().toStdString();
  }

  static constexpr const char* kExpected = "COM PORT CLOSE\nПринтер отключен\n\nok\n";
  QTemporaryDir folder;
};

TEST_F(TerminalLogTest, ContextMenuAddsSavingToCopyAndSelectAll) {
  QMenu* menu = OpenContextMenu();
  ASSERT_NE(menu, nullptr);
  QStringList texts;
  for (const QAction* action : menu->actions()) {
    // Qt puts the shortcut after a tab and marks the mnemonic with an ampersand: "&Copy\tCtrl+C"
    // is reduced to "Copy" before comparing.
    if (!action->isSeparator()) texts << action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
  }
  EXPECT_TRUE(texts.contains(QStringLiteral("Copy"))) << "the usual copy stays: " << texts.join(", ").toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("Select All"))) << "and select-all";
  EXPECT_EQ(texts.last(), QString::fromUtf8(kSaveAction)) << "saving the log is added to them";
  menu->close();
}

TEST_F(TerminalLogTest, SavedLogHoldsEveryLineAsUtf8) {
  const QString path = folder.filePath(QStringLiteral("журнал.txt"));
  SaveThroughTheMenu(path);
  EXPECT_EQ(Content(path), PlatformText(kExpected)) << "every line, empty ones and queued ones included, in UTF-8";

  Form().Terminal->Clear();
  LogToTerminal("M105", false);
  // The new content is shorter than the old, so bytes left over from the first save would show up
  // in the comparison.
  ASSERT_TRUE(Form().Terminal->SaveTo(path));
  EXPECT_EQ(Content(path), PlatformText("M105\n")) << "saving again replaces the file";
  Form().Terminal->Clear();
  ASSERT_TRUE(Form().Terminal->SaveTo(path));
  EXPECT_EQ(Content(path), QByteArray()) << "an empty terminal saves an empty file";
}

TEST_F(TerminalLogTest, FileThatCannotBeWrittenIsReported) {
  // The subfolder is never created, so opening a file in it for writing fails.
  const QString path = folder.filePath(QStringLiteral("нет/журнал.txt"));
  Form().Terminal->SaveOrReport(path);
  const QString error = QStringLiteral("Ошибка записи в файл ") + QDir::toNativeSeparators(path);
  const auto reported = [&] {
    return std::any_of(boxes.seen().begin(), boxes.seen().end(), [&](const MessageBoxAnswerer::Seen& box) {
      return box.text == error && box.icon == QMessageBox::Critical;
    });
  };
  EXPECT_TRUE(WaitUntil(reported)) << "a failed save is reported in an error box";
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(TerminalLogTest, RunOfTheSameBusyLineIsOneCountedLineInThePaneAndTheSavedLog) {
  // The sequence has busy runs of three, one and two, separated by other lines. The doubled "ok"
  // and the last line, which shares the "echo:busy:" prefix, show that neither repetition nor
  // prefix alone is enough to be counted.
  for (const char* line :
       {kBusy, kBusy, kBusy, "ok", "ok", kBusy, "ok", kBusy, kBusy, "echo:busy: paused for user"}) {
    LogToTerminal(line, false);
  }
  const std::vector<std::string> shown{"COM PORT CLOSE", "Принтер отключен", "", "ok",  // logged before
                                       Counted(3), "ok", "ok", Counted(1), "ok", Counted(2),
                                       "echo:busy: paused for user"};
  EXPECT_EQ(ShownLines(), shown)
      << "a repeated busy line only counts; repeated other lines stay, a line in between ends the run";

  const QString path = folder.filePath(QStringLiteral("журнал.txt"));
  ASSERT_TRUE(Form().Terminal->SaveTo(path));
  EXPECT_EQ(Content(path), PlatformText(QByteArray(kExpected) +
                                        "echo:busy: processing ×3\nok\nok\necho:busy: processing\nok\n"
                                        "echo:busy: processing ×2\necho:busy: paused for user\n"))
      << "the saved log shows what the pane shows, the multiplication sign in UTF-8";
}

TEST_F(TerminalLogTest, CountedLineAlreadyShownIsCountedOnAcrossFlushes) {
  Form().Terminal->Clear();
  QPlainTextEdit* memo = Find<QPlainTextEdit>("MemoTerminal");
  // The lines are read after each repeat, so from the second round on the count has to change a
  // line already in the pane rather than one still queued.
  for (int count = 1; count <= 3; ++count) {
    LogToTerminal(kBusy, false);
    EXPECT_EQ(ShownLines(), std::vector{Counted(count)}) << "the shown line takes the new count";
  }
  LogToTerminal(kBusy, false);
  // The memo is read directly, without Flush or ShownLines, so the new count can arrive only by
  // the terminal's own timer.
  EXPECT_TRUE(WaitUntil([&] { return memo->toPlainText().toStdString() == Counted(4); }))
      << "a repeat alone is shown by the flush timer too";

  // Three lines are queued before the next read: the first raises the shown count from 4 to 5, the
  // second ends the run, the third opens a new one.
  LogToTerminal(kBusy, false);
  LogToTerminal("ok", false);
  LogToTerminal(kBusy, false);
  EXPECT_EQ(ShownLines(), (std::vector<std::string>{Counted(5), "ok", Counted(1)}))
      << "the count reached before the run ended is shown, and the next busy line starts afresh";

  // The pane ended in a run of one, so a run that outlived Clear would now show "×2".
  Form().Terminal->Clear();
  LogToTerminal(kBusy, false);
  EXPECT_EQ(ShownLines(), std::vector{Counted(1)}) << "clearing the pane ends the run";
}

TEST_F(TerminalLogTest, CountingKeepsTheViewAndTheSelection) {
  QPlainTextEdit* memo = Find<QPlainTextEdit>("MemoTerminal");
  QScrollBar* bar = memo->verticalScrollBar();
  for (int i = 0; i < 300; ++i) LogToTerminal("T:210.0 /210.0 B:60.0 /60.0 @:0 B@:0", false);
  LogToTerminal(kBusy, false);
  Form().Terminal->Flush();
  ASSERT_GT(bar->maximum(), 0) << "the pane scrolls";
  ASSERT_EQ(bar->value(), bar->maximum()) << "the view follows the newest line";

  // The selection begins at the start of the busy line. Replacing that whole line to show a new
  // count would lose it, so the update has to leave the selected words in place.
  QTextCursor words(memo->document()->lastBlock());
  words.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor, 3);
  const std::string selected = words.selectedText().toStdString();
  ASSERT_FALSE(selected.empty());
  memo->setTextCursor(words);
  LogToTerminal(kBusy, false);
  Form().Terminal->Flush();
  EXPECT_EQ(LastLine(memo), Counted(2));
  EXPECT_EQ(bar->value(), bar->maximum()) << "a view following the newest line still does";
  EXPECT_EQ(memo->textCursor().selectedText().toStdString(), selected)
      << "a selection in the counted line's words stays";

  bar->setValue(10);
  LogToTerminal(kBusy, false);
  Form().Terminal->Flush();
  EXPECT_EQ(LastLine(memo), Counted(3));
  EXPECT_EQ(bar->value(), 10) << "a view scrolled up to read stays where it is";
}

TEST_F(TerminalLogTest, CountedLineCountsOnceTowardsTheLineCap) {
  Form().Terminal->Clear();
  for (int i = 0; i < TTerminal::kMaxLines - 1; ++i) LogToTerminal("line " + std::to_string(i), false);
  for (int i = 0; i < 50; ++i) LogToTerminal(kBusy, false);
  std::vector<std::string> lines = ShownLines();
  ASSERT_EQ(lines.size(), std::size_t{TTerminal::kMaxLines});
  EXPECT_EQ(lines.front(), "line 0") << "fifty busy lines in a row take one line of the cap";
  EXPECT_EQ(lines.back(), Counted(50));

  LogToTerminal("ok", false);
  lines = ShownLines();
  ASSERT_EQ(lines.size(), std::size_t{TTerminal::kMaxLines});
  EXPECT_EQ(lines.front(), "line 1") << "beyond the cap the oldest line goes";
  EXPECT_EQ(lines[lines.size() - 2], Counted(50)) << "the counted line stays whole";
}

}  // namespace
