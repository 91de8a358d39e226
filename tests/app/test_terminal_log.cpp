// The terminal's context menu and the log saved from it as UTF-8 text.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

#include "app/desk/terminal.h"
#include "app_fixture.h"
#include "link/connect.h"
#include "support/platform_text.h"

namespace {

const char* const kSaveAction = "Сохранить журнал…";

class TerminalLogTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    LogToTerminal("COM PORT CLOSE", false);
    LogToTerminal("\xcf\xf0\xe8\xed\xf2\xe5\xf0 \xee\xf2\xea\xeb\xfe\xf7\xe5\xed", false);  // code page 1251
    LogToTerminal("", false);
    LogToTerminal("ok", false);
  }

  // The menu the terminal opens on a right click.
  QMenu* OpenContextMenu() {
    QPlainTextEdit* memo = Find<QPlainTextEdit>("MemoTerminal");
    const QPoint at(20, 20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, memo->viewport()->mapToGlobal(at));
    QApplication::sendEvent(memo->viewport(), &event);
    QMenu* menu = nullptr;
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
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();  // as the dialog's Save button does
      }
    });
    answer.start(20);
    menu->close();
    save->trigger();
  }

  static QByteArray Content(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  static constexpr const char* kExpected = "COM PORT CLOSE\nПринтер отключен\n\nok\n";
  QTemporaryDir folder;
};

TEST_F(TerminalLogTest, ContextMenuAddsSavingToCopyAndSelectAll) {
  QMenu* menu = OpenContextMenu();
  ASSERT_NE(menu, nullptr);
  QStringList texts;
  for (const QAction* action : menu->actions()) {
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
  ASSERT_TRUE(Form().Terminal->SaveTo(path));
  EXPECT_EQ(Content(path), PlatformText("M105\n")) << "saving again replaces the file";
  Form().Terminal->Clear();
  ASSERT_TRUE(Form().Terminal->SaveTo(path));
  EXPECT_EQ(Content(path), QByteArray()) << "an empty terminal saves an empty file";
}

TEST_F(TerminalLogTest, FileThatCannotBeWrittenIsReported) {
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

}  // namespace
