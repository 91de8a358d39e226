// The choice of a printed tower's level, offline: the level found from a measured height, what the
// panel says for a slicer's setting and a firmware's, the flow ratio, the copied value.
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/app_fixture.h"
#include "app/pages/tower_page.h"
#include "app/panels/tower_choice_panel.h"

namespace {

// Drives the tower choice panel through its widgets, with no printer connected. Each test hands
// the panel a tower with ShowTower, picks a level by measured height or in the combo box, and
// reads the outcome from the memo, the clipboard, a notice or the state of the buttons. The panel
// pointer is taken from the form after the base SetUp and is not owned here. ShowTower has to come
// before Choose, since the choose button is disabled until there is a tower and click() on a
// disabled button does nothing.
class TowerChoicePanelTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    panel = Form().TowerPage->ChoicePanel;
  }
  void ShowFanTower() {
    // Five levels of 10 mm make a tower of 50 mm, with 100 % in the lowest level and 20 % in the
    // highest.
    panel->ShowTower({"fan", QStringLiteral("Обдув"), QStringLiteral("%"), 10, {100, 80, 60, 40, 20}});
  }
  void Choose(const QString& heightMm) {
    Find<QLineEdit>("EditTowerMeasuredHeight")->setText(heightMm);
    Find<QPushButton>("ButtonChooseTowerLevel")->click();
  }
  QString Result() { return Find<QPlainTextEdit>("MemoTowerChoice")->toPlainText(); }

  TTowerChoicePanel* panel = nullptr;
};

TEST_F(TowerChoicePanelTest, AMeasuredHeightSelectsTheLevelHoldingIt) {
  EXPECT_FALSE(Find<QPushButton>("ButtonChooseTowerLevel")->isEnabled())
      << "nothing to choose before a tower";
  ShowFanTower();
  Choose(QStringLiteral("23.5"));
  // 23.5 mm lies between 20 and 30 mm, in the third level: index 2 in the combo box, "Уровень 3"
  // in the text, value 60.
  EXPECT_EQ(Find<QComboBox>("ComboBoxTowerLevel")->currentIndex(), 2);
  EXPECT_TRUE(Result().startsWith(QStringLiteral("Уровень 3: Обдув 60 %"))) << Result().toStdString();
  EXPECT_TRUE(Result().contains(QStringLiteral("PrusaSlicer: Filament Settings → Cooling")))
      << "where to enter it";
  EXPECT_FALSE(Find<QPushButton>("ButtonTowerValueToPrinter")->isEnabled())
      << "the fan is the slicer's setting";
  Find<QPushButton>("ButtonTowerValueCopy")->click();
  // The clipboard gets the bare number, without the unit shown in the memo.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("60"));
}

TEST_F(TowerChoicePanelTest, AHeightOutsideTheTowerIsRefusedAndChangesNothing) {
  ShowFanTower();
  // A valid choice comes first, 12 mm giving index 1, so that the refused 50.5 mm, just above the
  // 50 mm top, has something it could wrongly change.
  Choose(QStringLiteral("12"));
  Choose(QStringLiteral("50.5"));
  EXPECT_EQ(NoticeText(), QStringLiteral("Высота вне башни: башня от 0 до 50 мм."));
  EXPECT_EQ(Find<QComboBox>("ComboBoxTowerLevel")->currentIndex(), 1) << "the earlier choice stays";
  // The notice is closed so that the check after "abc" cannot be met by the old text.
  CloseNotice();
  Choose(QStringLiteral("abc"));
  EXPECT_NE(NoticeText(), QString()) << "a height that is no number is flagged like every entry";
}

TEST_F(TowerChoicePanelTest, FlowGivesTheNewRatioFromTheOnePrintedWith) {
  panel->ShowTower({"flow", QStringLiteral("Поток"), QStringLiteral("%"), 10, {90, 95, 100, 105}});
  // isVisibleTo asks whether the field would show if the panel did, so the answer does not depend
  // on the page being on screen.
  EXPECT_TRUE(Find<QLineEdit>("EditTowerPrintedFlow")->isVisibleTo(panel));
  Find<QLineEdit>("EditTowerPrintedFlow")->setText(QStringLiteral("0.98"));
  // Index 1 is the 95 % level. The ratio printed with is multiplied by it: 0.98 × 0.95 = 0.931,
  // shown as 0.93.
  Find<QComboBox>("ComboBoxTowerLevel")->setCurrentIndex(1);
  Find<QPushButton>("ButtonChooseTowerLevel")->click();
  EXPECT_TRUE(Result().contains(QStringLiteral("Новый коэффициент потока: 0.93 (в Cura: 93 %)")))
      << Result().toStdString();
  Find<QPushButton>("ButtonTowerValueCopy")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("0.93")) << "the ratio is what is entered";
}

TEST_F(TowerChoicePanelTest, AFirmwareSettingIsOfferedToThePrinterAndRefusedOffline) {
  panel->ShowTower(
      {"pressure-advance", QStringLiteral("Linear advance"), QStringLiteral("K"), 5, {0, 0.02, 0.04, 0.06}});
  // With 5 mm levels, 11 mm falls in the third, from 10 to 15 mm, whose value is 0.04.
  Choose(QStringLiteral("11"));
  EXPECT_TRUE(Result().contains(QStringLiteral("Хранит прошивка: M900 K0.04"))) << Result().toStdString();
  // Asserted rather than expected, because a click on a disabled button would do nothing and leave
  // no notice to check.
  ASSERT_TRUE(Find<QPushButton>("ButtonTowerValueToPrinter")->isEnabled());
  Find<QPushButton>("ButtonTowerValueToPrinter")->click();
  EXPECT_EQ(NoticeText(), QStringLiteral("Подключитесь к принтеру."));
  EXPECT_FALSE(Find<QPushButton>("ButtonTowerValueEEPROM")->isEnabled());
}

}  // namespace
