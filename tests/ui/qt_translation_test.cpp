// Qt's own texts in Russian: the entry fields' context menus, which Qt draws itself.
#include "ui/qt_translation.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTranslator>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Reads the entries of a line edit's standard context menu before, during and after the Russian
// translator is installed, and compares the three lists. The menu is built anew on each call
// because its texts are translated when it is created. Separators are left out, since they carry
// no text to check.
QStringList MenuTexts() {
  QLineEdit edit(QStringLiteral("текст"));
  edit.selectAll();
  const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QStringList texts;
  for (const QAction* action : menu->actions()) {
    if (!action->isSeparator()) texts << action->text();
  }
  return texts;
}

TEST(QtTranslationTest, EntryContextMenuIsRussian) {
  const QStringList english = MenuTexts();
  ASSERT_FALSE(english.isEmpty());
  QTranslator* translator = InstallQtTranslation(*QCoreApplication::instance());
  ASSERT_NE(translator, nullptr) << "Qt's Russian catalogue ships beside the program";
  const QStringList russian = MenuTexts();
  // Taken out before the assertions below, which can end the test early; a translator left
  // installed would turn Qt's texts Russian for later tests too.
  QCoreApplication::removeTranslator(translator);
  delete translator;
  ASSERT_EQ(russian.size(), english.size());
  const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
  for (const QString& text : russian) {
    EXPECT_TRUE(text.contains(cyrillic)) << "every entry of the menu is Russian: " << text.toStdString();
  }
  EXPECT_EQ(MenuTexts(), english) << "the catalogue leaves with its translator";
}

}  // namespace
