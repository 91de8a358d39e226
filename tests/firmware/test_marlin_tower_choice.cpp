// Keeping a printed tower's value in real firmware: junction deviation sent, read back from the
// firmware's own report and offered for EEPROM; a setting the firmware lacks is told as such.
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/pages/tower_page.h"
#include "app/panels/tower_choice_panel.h"
#include "marlin_fixture.h"

namespace {

// Puts a tower straight into the choice panel, with no print before it, then picks a level,
// confirms it and sends its value to the firmware. The outcome is read from the panel's text, the
// state of its EEPROM button and the commands that went out. The clicks have to follow that order,
// and the program has to be online before them.
class FirmwareTowerChoiceTest : public FirmwareTest {
 protected:
  TTowerChoicePanel* Panel(const char* setting, std::vector<double> values) {
    TTowerChoicePanel* panel = Form().TowerPage->ChoicePanel;
    panel->ShowTower({setting, QString::fromLatin1(setting), QString(), 10, std::move(values)});
    return panel;
  }
  QString Result() { return Find<QPlainTextEdit>("MemoTowerChoice")->toPlainText(); }
};

TEST_F(FirmwareTowerChoiceTest, AFirmwareSettingIsSentReadBackAndOfferedForEeprom) {
  ASSERT_TRUE(ConnectOnline());
  Panel("junction-deviation", {0.01, 0.02, 0.05});
  // The index counts from zero, so 2 picks 0.05 from the three values, and that is the number
  // expected in M205 J0.05.
  Find<QComboBox>("ComboBoxTowerLevel")->setCurrentIndex(2);
  Find<QPushButton>("ButtonChooseTowerLevel")->click();
  Find<QPushButton>("ButtonTowerValueToPrinter")->click();
  // The bare M205 after the setting asks for the report that confirms it.
  EXPECT_TRUE(ContainsInOrder(printer->HostLines(), {"M205 J0.05", "M205", "M115"})) << TerminalText();
  EXPECT_TRUE(Result().contains(QStringLiteral("Принтер: M205 J0.05."))) << Result().toStdString();
  ASSERT_TRUE(Find<QPushButton>("ButtonTowerValueEEPROM")->isEnabled()) << "the firmware has an EEPROM";
  Find<QPushButton>("ButtonTowerValueEEPROM")->click();
  EXPECT_TRUE(WaitForFirmwareLine(QStringLiteral("echo:Settings Stored"))) << TerminalText();
}

TEST_F(FirmwareTowerChoiceTest, ASettingTheFirmwareLacksIsToldAndNotOfferedForEeprom) {
  ASSERT_TRUE(ConnectOnline());
  Panel("input-shaping", {30, 40});
  Find<QComboBox>("ComboBoxTowerLevel")->setCurrentIndex(1);
  Find<QPushButton>("ButtonChooseTowerLevel")->click();
  Find<QPushButton>("ButtonTowerValueToPrinter")->click();
  EXPECT_TRUE(Result().contains(QStringLiteral("Прошивка не знает команду M593"))) << Result().toStdString();
  EXPECT_FALSE(Find<QPushButton>("ButtonTowerValueEEPROM")->isEnabled());
  // M500 is the command that stores settings, so none may go out here.
  EXPECT_FALSE(printer->HostLines().contains(QStringLiteral("M500")));
}

}  // namespace
