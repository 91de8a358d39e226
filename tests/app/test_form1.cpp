// The main window: layout, first start, remembered page, default button, terminal pane, links.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>

#include "app/desk/terminal.h"
#include "app/printer/printer_reply.h"
#include "app_fixture.h"
#include "link/connect.h"
#include "ui/notice.h"
#include "ui/printer_text.h"
#include "ui/settings.h"

namespace {

// One expected component. `page` decides which parent the test compares with, and `geometry` is
// relative to that parent.
struct ComponentRow {
  const char* name;
  const char* kind;    // Qt class
  int page;            // notebook page TabPage1..6, 0 for the window itself, -1 inside `container`
  // Read for rows with page -1; the others leave it empty.
  const char* container;
  QRect geometry;
  const char* text;    // caption, title or initial text; nullptr where it depends on the system
};

// gtest picks this up by argument-dependent lookup, so a failing case is reported by its component
// name.
void PrintTo(const ComponentRow& row, std::ostream* os) { *os << row.name; }

// Tries the text-bearing kinds one after another. Kinds without a text of their own, such as the
// tab widget, the frame and the list, fall through to a null string, which compares equal to the
// "" in their rows.
QString TextOf(const QWidget* widget) {
  if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
  if (auto* memo = qobject_cast<const QPlainTextEdit*>(widget)) return memo->toPlainText();
  if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->currentText();
  return QString();
}

// The adjoining literals form one string of five lines. The comparison is exact, so the space
// before the first line break belongs to the expected text.
const char* const kSpeedNotice =
    "Поиск максимальных скоростей и ускорений принтера. \n"
    "Поиск производится путём запуска движения механизмов принтера на разных скоростях и анализа "
    "наличия / отсутствия пропуска шагов, а так же изменения реального времени перемещения.\n"
    "В случае пропуска шагов возможны удары механизмов друг о друга и соответственно поломки.\n"
    "Для повышения точности нужно задавать максимально возможные для вашего принтера области "
    "тестирования на ремённых осях. При низком качестве механики принтера, закусывании механизмов "
    "результаты тестирования могут существенно отличаться, нужно выбирать для реальной работы "
    "меньшее значение. Скорости, помимо механики, могут ограничиваться производительностью платы, "
    "скоростью обмена данными и т.д..\n"
    "ВНИМАНИЕ! Экспериментальная функциональность! На данный момент не всё может работать правильно "
    "и вообще работать.";

class ComponentTest : public AppFixture, public ::testing::WithParamInterface<ComponentRow> {};

TEST_P(ComponentTest, HasItsKindPlaceAndText) {
  const ComponentRow& row = GetParam();
  QWidget* widget = Find(row.name);
  // The rest of the test dereferences the widget, so a missing one must end the test here.
  ASSERT_NE(widget, nullptr);
  // className names the most derived class with its own Q_OBJECT, so a subclass that declares one
  // would no longer match its row.
  EXPECT_STREQ(widget->metaObject()->className(), row.kind) << "each component has the kind of its table";
  // A one-line caption that renders wider in this platform's font grows to the right only.
  QRect expected = row.geometry;
  const auto* label = qobject_cast<QLabel*>(widget);
  if ((label != nullptr && !label->wordWrap()) || qobject_cast<QCheckBox*>(widget) != nullptr ||
      qobject_cast<QRadioButton*>(widget) != nullptr) {
    // The position and height stay exact. For the 109 px wide online label, a size hint of 120
    // makes the expected width 120, and a hint of 100 leaves it at 109.
    expected.setWidth(std::max(expected.width(), widget->sizeHint().width()));
  }
  EXPECT_EQ(widget->geometry(), expected) << "positions are pixels relative to the client area or page";
  // A null text skips the comparison; an empty one demands an empty widget.
  if (row.text != nullptr) {
    EXPECT_EQ(TextOf(widget), QString::fromUtf8(row.text)) << "captions and initial texts are the table's";
  }
  if (row.page == 0) {
    EXPECT_EQ(widget->parentWidget(), &Form()) << "the control desk lies directly on the window";
  } else if (row.page > 0) {
    // The number is part of the page's object name, not its tab index: the temperature components
    // lie on TabPage1, whose tab has index 0.
    EXPECT_EQ(widget->parentWidget(), Form().findChild<QWidget*>(QStringLiteral("TabPage%1").arg(row.page)))
        << "a page's components belong to the page";
  } else {
    EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(row.container))
        << "grouped components lie inside their container";
  }
}

// Page 0 rows, in pixels of the client area as x, y, width, height. The notebook ends at x 720, so
// the connection and terminal controls start at 728, while the row of buttons at y 696 lies below
// it.
INSTANTIATE_TEST_SUITE_P(ControlDesk, ComponentTest, ::testing::Values(
    // port name entry, persisted; its first text is the first start's port (test_port_entry.cpp)
    ComponentRow{"TDBEditComPort", "QLineEdit", 0, "", {728, 8, 65, 24}, nullptr},
    // baud rate entry, persisted
    ComponentRow{"TDBEditComSpeed", "QLineEdit", 0, "", {800, 8, 65, 24}, "250000"},
    // connect
    ComponentRow{"ButtonConnect", "QPushButton", 0, "", {872, 7, 121, 25}, "Подключиться"},
    // disconnect
    ComponentRow{"ButtonDisConnect", "QPushButton", 0, "", {1000, 7, 121, 25}, "Отключиться"},
    // online indicator
    ComponentRow{"LabelPrinterOnline", "QLabel", 0, "", {728, 44, 109, 16}, "Принтер отключен"},
    // emergency stop
    ComponentRow{"ButtonEmergencyStop", "QPushButton", 0, "", {968, 40, 153, 25}, "Экстренная остановка"},
    // the terminal, empty at start
    ComponentRow{"MemoTerminal", "QPlainTextEdit", 0, "", {728, 72, 393, 585}, ""},
    // quick command M114
    ComponentRow{"ButtonCurrentPosition", "QPushButton", 0, "", {728, 664, 145, 25}, "Текущие координаты"},
    // quick command G90
    ComponentRow{"ButtonAbsPosition", "QPushButton", 0, "", {880, 664, 121, 25}, "Абс. координаты"},
    // clears the terminal
    ComponentRow{"ButtonClearTerminal", "QPushButton", 0, "", {1008, 664, 115, 25}, "Очистить журнал"},
    // typed commands
    ComponentRow{"ComboBoxGCodeSend", "QComboBox", 0, "", {728, 696, 313, 24}, ""},
    // sends the typed command, the default button
    ComponentRow{"ButtontGCodeSend", "QPushButton", 0, "", {1048, 696, 75, 25}, "Отправить"},
    // mail to the author
    ComponentRow{"BitBtnMailTo", "QPushButton", 0, "", {56, 696, 217, 25}, "Письмо автору"},
    // donation page
    ComponentRow{"BitBtnDonate", "QPushButton", 0, "", {280, 696, 217, 25}, "Отблагодарить автора"},
    // saves the settings
    ComponentRow{"ButtonSaveOptions", "QPushButton", 0, "", {504, 696, 217, 25}, "Сохранить настройки программы"},
    // the notebook of tools
    ComponentRow{"TabbedNotebook1", "QTabWidget", 0, "", {0, 0, 721, 689}, ""}));

// The three temperature entries start with words instead of numbers. Their accessible names
// therefore cannot be derived from a label beside them; AccessibleNameTest checks the first.
INSTANTIATE_TEST_SUITE_P(TemperaturePage, ComponentTest, ::testing::Values(
    // instructions
    ComponentRow{"Label1", "QLabel", 1, "", {8, 0, 697, 33},
                 "Подбор температуры. Указать температуру максимальную, минимальную, шаг. Нажать кнопку и "
                 "выбрать файл .gcode, содержащий отслайсеный столб высотой не менее 10 см."},
    // first bound
    ComponentRow{"TDBEditTFrom", "QLineEdit", 1, "", {8, 40, 33, 24}, "От"},
    // second bound
    ComponentRow{"TDBEditTTo", "QLineEdit", 1, "", {48, 40, 33, 24}, "до"},
    // step
    ComponentRow{"TDBEditTStep", "QLineEdit", 1, "", {88, 40, 33, 24}, "шаг"},
    // starts the rewrite
    ComponentRow{"ButtonTempColumn", "QPushButton", 1, "", {128, 39, 137, 25}, "Обработать файл"},
    // notch option
    ComponentRow{"CheckBoxBorderInTempColumn", "QCheckBox", 1, "", {272, 44, 265, 17},
                 "Делать засечки при смене температуры"},
    // opens the tower model
    ComponentRow{"ButtonOpenTempColumnSTL", "QPushButton", 1, "", {608, 40, 99, 25}, "Открыть STL"},
    // the user's notes, under the table of levels, the level choice and the print panel
    ComponentRow{"TDBMemoTempComment", "QPlainTextEdit", 1, "", {8, 528, 697, 121}, ""}));

// The temperature label is just wide enough for "0" in the table; the width rule of the test lets
// it be wider where the font needs more.
INSTANTIATE_TEST_SUITE_P(FeedPage, ComponentTest, ::testing::Values(
    // nozzle temperature
    ComponentRow{"TDBEditTempHotEnd", "QLineEdit", 2, "", {8, 8, 41, 24}, "210"},
    // heating on
    ComponentRow{"ButtonOnHotEnd", "QPushButton", 2, "", {56, 7, 177, 25}, "Включить нагрев сопла"},
    // heating off
    ComponentRow{"ButtonOffHotEnd", "QPushButton", 2, "", {248, 7, 177, 25}, "Выключить нагрев сопла"},
    // temperature display switch
    ComponentRow{"CheckBoxConrolTemp", "QCheckBox", 2, "", {432, 12, 185, 17}, "Отображение температуры"},
    // the temperature shown
    ComponentRow{"LabelTempHotEnd", "QLabel", 2, "", {632, 12, 7, 16}, "0"},
    // length to feed
    ComponentRow{"EditFeedFilametLength", "QLineEdit", 2, "", {8, 40, 41, 24}, "50"},
    // feeds
    ComponentRow{"ButtonFeedFilamet", "QPushButton", 2, "", {56, 39, 177, 25}, "Протянуть пластика, мм"},
    // feed speed caption
    ComponentRow{"Label2", "QLabel", 2, "", {248, 43, 134, 16}, "со скоростью, мм/мин"},
    // feed speed
    ComponentRow{"EditFeedFilametSpeed", "QLineEdit", 2, "", {384, 40, 41, 24}, "120"},
    // length really fed
    ComponentRow{"EditFeedFilametLengthReal", "QLineEdit", 2, "", {8, 72, 41, 24}, "50"},
    // corrects the steps
    ComponentRow{"ButtonFeedFilametLengthReal", "QPushButton", 2, "", {56, 72, 177, 25}, "Реально протянулось"},
    // stores in EEPROM
    ComponentRow{"ButtonSaveEEPROM", "QPushButton", 2, "", {248, 72, 177, 25}, "Сохранить в ЕЕПРОМ"}));

// The radio buttons have page -1: their coordinates count from the corner of GroupBox1, so moving
// the group leaves their rows unchanged. The list box and the panel overlap on purpose, which
// JogPanelCoversItsListBox checks.
INSTANTIATE_TEST_SUITE_P(BedPage, ComponentTest, ::testing::Values(
    // instructions
    ComponentRow{"Label3", "QLabel", 3, "", {8, 0, 697, 33},
                 "Нажмите кнопку <Хоум>, стрелками на клавиатуре подвиньте стол на необходимое расстояние к "
                 "соплу, нажмите кнопку <Это ноль>, сохраните настройку в ЕЕПРОМ."},
    // homing
    ComponentRow{"ButtonHome", "QPushButton", 3, "", {8, 40, 75, 25}, "Хоум"},
    // takes the arrow keys, hidden under the panel
    ComponentRow{"ListBoxMotionZ", "QListWidget", 3, "", {112, 45, 65, 17}, ""},
    // arrow-key jogging switch
    ComponentRow{"PanelMotionZOnOff", "QFrame", 3, "", {96, 40, 209, 25}, ""},
    // the new zero
    ComponentRow{"ButtonBedItNull", "QPushButton", 3, "", {8, 80, 75, 25}, "Это ноль"},
    // stores in EEPROM (second button, same handler)
    ComponentRow{"ButtonSaveEEPROM2", "QPushButton", 3, "", {96, 80, 209, 25}, "Сохранить в ЕЕПРОМ"},
    // jog step group
    ComponentRow{"GroupBox1", "QGroupBox", 3, "", {312, 32, 121, 97}, "Двигать Z на мм:"},
    // jog step 0.05
    ComponentRow{"RadioButton005", "QRadioButton", -1, "GroupBox1", {8, 24, 49, 17}, "0.05"},
    // jog step 0.10
    ComponentRow{"RadioButton010", "QRadioButton", -1, "GroupBox1", {8, 48, 49, 17}, "0.10"},
    // jog step 1.00
    ComponentRow{"RadioButton100", "QRadioButton", -1, "GroupBox1", {8, 72, 49, 17}, "1.00"},
    // motors off
    ComponentRow{"ButtonDriveOff", "QPushButton", 3, "", {544, 40, 163, 25}, "Отключить двигатели"}));

// Numbers are compared as text: an entry starting with "0.0" would fail its row just as a wrong
// value would.
INSTANTIATE_TEST_SUITE_P(CalculatorPage, ComponentTest, ::testing::Values(
    // diameter caption
    ComponentRow{"Label7", "QLabel", 4, "", {8, 9, 120, 16}, "Диаметр прутка, мм"},
    // diameter
    ComponentRow{"TDBEditFilamentDiametr", "QLineEdit", 4, "", {136, 8, 121, 24}, "0"},
    // length caption
    ComponentRow{"Label4", "QLabel", 4, "", {8, 41, 106, 16}, "Длина прутка, мм"},
    // length
    ComponentRow{"TDBEditFilamentLength", "QLineEdit", 4, "", {136, 40, 121, 24}, "0"},
    // computes the length
    ComponentRow{"ButtonFilamentLengthCalculate", "QPushButton", 4, "", {272, 39, 89, 25}, "Расчёт"},
    // density caption
    ComponentRow{"Label5", "QLabel", 4, "", {8, 73, 101, 16}, "Плотность, г/см3"},
    // density
    ComponentRow{"TDBEditFilamentDensity", "QLineEdit", 4, "", {136, 72, 121, 24}, "0"},
    // computes the density
    ComponentRow{"ButtonFilamentDensityCalculate", "QPushButton", 4, "", {272, 71, 89, 25}, "Расчёт"},
    // mass caption
    ComponentRow{"Label6", "QLabel", 4, "", {8, 105, 52, 16}, "Масса, г"},
    // mass
    ComponentRow{"TDBEditFilamentMass", "QLineEdit", 4, "", {136, 104, 121, 24}, "0"},
    // computes the mass
    ComponentRow{"ButtonFilamentMassCalculate", "QPushButton", 4, "", {272, 103, 89, 25}, "Расчёт"},
    // the user's density table
    ComponentRow{"TDBMemoFilamentDensity", "QPlainTextEdit", 4, "", {8, 136, 697, 513},
                 "PETG прозрачный - 1.25 г/см3"}));

// The rows of the three axes are not evenly spaced: the area captions sit at y 150, 179 and 210,
// the speed captions at 150, 180 and 211. Each must match to the pixel, so they cannot be produced
// from one common step.
INSTANTIATE_TEST_SUITE_P(SpeedPage, ComponentTest, ::testing::Values(
    // the five-line warning
    ComponentRow{"Label8", "QLabel", 5, "", {8, 0, 697, 137}, kSpeedNotice},
    // area X caption
    ComponentRow{"Label9", "QLabel", 5, "", {8, 150, 174, 16}, "Область тестирования X, мм:"},
    // area X
    ComponentRow{"TDBEditBedX", "QLineEdit", 5, "", {192, 147, 41, 24}, "200"},
    // area Y caption
    ComponentRow{"Label10", "QLabel", 5, "", {8, 179, 174, 16}, "Область тестирования Y, мм:"},
    // area Y
    ComponentRow{"TDBEditBedY", "QLineEdit", 5, "", {192, 177, 41, 24}, "200"},
    // area Z caption
    ComponentRow{"Label12", "QLabel", 5, "", {8, 210, 174, 16}, "Область тестирования Z, мм:"},
    // area Z
    ComponentRow{"TDBEditBedZ", "QLineEdit", 5, "", {192, 207, 41, 24}, "30"},
    // start speed X caption
    ComponentRow{"Label13", "QLabel", 5, "", {256, 150, 174, 16}, "Начальная скорость X, мм/с:"},
    // start speed X
    ComponentRow{"TDBEditStartSpeedX", "QLineEdit", 5, "", {440, 146, 41, 24}, "600"},
    // start speed Y caption
    ComponentRow{"Label14", "QLabel", 5, "", {256, 180, 174, 16}, "Начальная скорость Y, мм/с:"},
    // start speed Y
    ComponentRow{"TDBEditStartSpeedY", "QLineEdit", 5, "", {440, 177, 41, 24}, "600"},
    // start speed Z caption
    ComponentRow{"Label15", "QLabel", 5, "", {256, 211, 174, 16}, "Начальная скорость Z, мм/с:"},
    // start speed Z
    ComponentRow{"TDBEditStartSpeedZ", "QLineEdit", 5, "", {440, 208, 41, 24}, "50"},
    // test X
    ComponentRow{"CheckBoxTestSpeedX", "QCheckBox", 5, "", {520, 150, 105, 17}, "Тестировать X"},
    // test Y
    ComponentRow{"CheckBoxTestSpeedY", "QCheckBox", 5, "", {520, 181, 105, 17}, "Тестировать Y"},
    // test Z
    ComponentRow{"CheckBoxTestSpeedZ", "QCheckBox", 5, "", {520, 212, 105, 17}, "Тестировать Z"},
    // starts the test
    ComponentRow{"ButtonSpeedTest", "QPushButton", 5, "", {8, 240, 75, 25}, "Старт"},
    // the running test's progress, empty until it runs
    ComponentRow{"LabelSpeedTestProgress", "QLabel", 5, "", {96, 244, 600, 16}, ""}));

// The hidden entry starts with its own component name, which is no page caption; a start without
// settings therefore finds no page to restore.
INSTANTIATE_TEST_SUITE_P(MiscPage, ComponentTest, ::testing::Values(
    // opens the wiring picture
    ComponentRow{"ButtonPicMKS", "QPushButton", 6, "", {8, 8, 177, 25}, "Схема подключения к MKS"},
    // caption of the page last shown, hidden
    ComponentRow{"TDBEditCurrentPage", "QLineEdit", 6, "", {568, 8, 137, 24}, "TDBEditCurrentPage"}));

using WindowTest = AppFixture;

TEST_F(WindowTest, IsAFixedSizeWindowWithItsCaptionAndFont) {
  EXPECT_EQ(Form().windowTitle(), QStringLiteral("Утилита калибровки 3D принтеров"));
  EXPECT_EQ(Form().size(), QSize(1128, 731)) << "the client area is 1128 x 731";
  // Equal minimum and maximum sizes are what fixes the window; the size alone could still be
  // changed by the user.
  EXPECT_EQ(Form().minimumSize(), Form().maximumSize()) << "the window cannot be resized";
  EXPECT_FALSE(Form().windowFlags() & Qt::WindowMaximizeButtonHint) << "there is no maximise box";
  EXPECT_TRUE(Form().windowFlags() & Qt::WindowMinimizeButtonHint) << "the minimise box stays";
  // family() gives the family asked for, not the one the system substitutes, so this holds on a
  // machine without Arial as well.
  EXPECT_EQ(Form().font().family(), QStringLiteral("Arial"));
  // pixelSize() is -1 for a font set in points, so this also checks that the size was given in
  // pixels.
  EXPECT_EQ(Form().font().pixelSize(), 13) << "Arial 13 px is the window's font";
  EXPECT_EQ(Find("ComboBoxGCodeSend")->font().pixelSize(), 13) << "controls take the window's font";
  for (const char* notice : {"Label1", "Label3", "Label8"}) {
    EXPECT_EQ(Find(notice)->font().pixelSize(), 11) << "the instruction labels use the small font";
  }
  EXPECT_TRUE(Find("BitBtnDonate")->font().bold()) << "the donation button is bold";
}

TEST_F(WindowTest, NotebookHasSevenPagesInOrder) {
  auto* notebook = Find<QTabWidget>("TabbedNotebook1");
  ASSERT_NE(notebook, nullptr);
  // The caption of the page last shown is stored in the settings and looked up at the next start,
  // so a changed caption makes an existing settings file miss its page.
  const QStringList captions{"Температура пластика", "Тестовые печати", "Подача прутка", "Калибровка стола",
                             "Расчёт пластика", "Скорости", "Разное"};
  // Also guards the loop, which indexes the expected captions by page number.
  ASSERT_EQ(notebook->count(), captions.size());
  for (int page = 0; page < notebook->count(); ++page) {
    EXPECT_EQ(notebook->tabText(page), captions[page]) << "page captions are values used elsewhere";
  }
}

TEST_F(WindowTest, EveryPageTabIsVisibleWithoutScrolling) {
  auto* notebook = Find<QTabWidget>("TabbedNotebook1");
  Form().show();
  // Compares the width the tab bar asks for with the notebook's, 721 px in the ControlDesk rows. A
  // longer caption or one more page can break this without any change to the layout.
  EXPECT_LE(notebook->tabBar()->sizeHint().width(), notebook->width())
      << "all page captions fit the notebook, so no tab hides behind scroll arrows";
}

struct LookRow {
  const char* name;
  // The role decides what is checked: WindowText is a label's text, ButtonText a button's caption,
  // Window a label's background and Base an entry's background.
  QPalette::ColorRole role;
  QColor colour;
};

void PrintTo(const LookRow& row, std::ostream* os) { *os << row.name; }

class LookTest : public AppFixture, public ::testing::WithParamInterface<LookRow> {};

TEST_P(LookTest, HasItsColour) {
  QWidget* widget = Find(GetParam().name);
  ASSERT_NE(widget, nullptr);
  // color() without a group reads the palette's current one, which depends on whether the widget
  // is enabled and its window active.
  EXPECT_EQ(widget->palette().color(GetParam().role), GetParam().colour) << "colours are those of the tables";
}

// No printer is connected after SetUp, so the indicator is seen in its offline colour.
INSTANTIATE_TEST_SUITE_P(Window, LookTest, ::testing::Values(
    // the offline look of the indicator
    LookRow{"LabelPrinterOnline", QPalette::WindowText, QColor(192, 192, 192)},
    // the mail button's green caption
    LookRow{"BitBtnMailTo", QPalette::ButtonText, QColor(0, 128, 0)},
    // the donation button's red caption
    LookRow{"BitBtnDonate", QPalette::ButtonText, QColor(255, 0, 0)},
    // the speed warning on light red
    LookRow{"Label8", QPalette::Window, QColor(255, 128, 128)},
    // the first bound on white
    LookRow{"TDBEditTFrom", QPalette::Base, QColor(Qt::white)}));

TEST_F(WindowTest, EveryControlHasAnAccessibleName) {
  // Walks the live widget tree instead of a table, so a control added later is checked without a
  // new row.
  for (QWidget* widget : Form().findChildren<QWidget*>()) {
    const bool control = qobject_cast<QAbstractButton*>(widget) != nullptr ||
                         qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr ||
                         qobject_cast<QPlainTextEdit*>(widget) != nullptr ||
                         qobject_cast<QListWidget*>(widget) != nullptr || qobject_cast<QGroupBox*>(widget) != nullptr;
    // The combo box's own line edit, the tab bar's scroll buttons and a table's corner button belong
    // to their owners.
    const bool part = qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr ||
                      qobject_cast<QTabBar*>(widget->parentWidget()) != nullptr ||
                      qobject_cast<QAbstractItemView*>(widget->parentWidget()) != nullptr;
    // Labels and containers other than group boxes need no name here, and inner parts are reached
    // through the widget that owns them.
    if (!control || part) continue;
    EXPECT_FALSE(widget->accessibleName().isEmpty())
        << widget->metaObject()->className() << " " << widget->objectName().toStdString()
        << " is found by screen readers and scripts by its name";
  }
  // Entries are named by the label beside them, and no two entries of a page share a name.
  auto* notebook = Find<QTabWidget>("TabbedNotebook1");
  // Names are compared within one page, so the same name may appear on two pages.
  for (int page = 0; page < notebook->count(); ++page) {
    QStringList names;
    for (const QLineEdit* edit : notebook->widget(page)->findChildren<QLineEdit*>()) {
      // An editable combo box contains a line edit of its own, which would otherwise count as an
      // entry of the page.
      if (qobject_cast<QComboBox*>(edit->parentWidget()) == nullptr) names.append(edit->accessibleName());
    }
    // Taken first because removeDuplicates changes the list in place: three entries named A, B, A
    // would leave 2 against a count of 3. Two entries without a name would be caught the same way.
    const qsizetype count = names.size();
    names.removeDuplicates();
    EXPECT_EQ(names.size(), count) << "entries of page " << page << " are told apart: "
                                   << names.join(", ").toStdString();
  }
}

// A component and the accessible name a screen reader announces for it.
struct NameRow {
  const char* object;
  const char* accessible;
};

void PrintTo(const NameRow& row, std::ostream* os) { *os << row.object; }

class AccessibleNameTest : public AppFixture, public ::testing::WithParamInterface<NameRow> {};

TEST_P(AccessibleNameTest, IsWhatASightedUserReads) {
  QWidget* widget = Find(GetParam().object);
  ASSERT_NE(widget, nullptr);
  // Compared to the letter: a name taken from a label keeps that label's colon, as in the row of
  // TDBEditBedX.
  EXPECT_EQ(widget->accessibleName(), QString::fromUtf8(GetParam().accessible));
}

// One or more rows for each way a name is found: own caption, label on the left, button after the
// entry, or a name given outright. The component names serve as test names, which gtest limits to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Window, AccessibleNameTest, ::testing::Values(
    // a button by its caption
    NameRow{"ButtonConnect", "Подключиться"},
    // a check box by its caption
    NameRow{"CheckBoxConrolTemp", "Отображение температуры"},
    // an entry by the label on its left
    NameRow{"TDBEditFilamentDiametr", "Диаметр прутка, мм"},
    NameRow{"TDBEditBedX", "Область тестирования X, мм:"},
    NameRow{"EditFeedFilametSpeed", "со скоростью, мм/мин"},
    // an entry before the button that says what its number is for
    NameRow{"EditFeedFilametLength", "Протянуть пластика, мм"},
    // an entry whose meaning stands only in its starting text
    NameRow{"TDBEditTFrom", "Температура максимальная"},
    // the heater tuning's entries
    NameRow{"EditPidTarget", "Температура, °C"},
    NameRow{"TDBEditPidCycles", "Циклов"}),
    [](const ::testing::TestParamInfo<NameRow>& info) { return std::string(info.param.object); });

TEST_F(WindowTest, CaptionsAreNotCut) {
  for (QWidget* widget : Form().findChildren<QWidget*>()) {
    const auto* label = qobject_cast<QLabel*>(widget);
    // Labels that wrap are left out, since their size hint says nothing about whether the text
    // fits on one line.
    if ((label != nullptr && !label->wordWrap()) || qobject_cast<QCheckBox*>(widget) != nullptr) {
      EXPECT_GE(widget->width(), widget->sizeHint().width()) << widget->objectName().toStdString()
                                                             << " shows its whole caption";
    }
  }
  // Fed straight to the reply handler, so the indicator takes its error look without a printer or
  // an open port.
  PrinterReply("echo Error");
  auto* online = Find<QLabel>("LabelPrinterOnline");
  EXPECT_GE(online->width(), online->sizeHint().width()) << "the long error look is shown whole";
  // The label starts at x 728 and the stop button at 968. As right() is x + width - 1, the label
  // may grow to 240 px before it touches the button.
  EXPECT_LT(online->geometry().right(), Find("ButtonEmergencyStop")->x()) << "and stays clear of the stop button";
}

TEST_F(WindowTest, InstructionLabelsAndTerminalUseSystemColours) {
  // Compared through the same helper as the program's tooltip colour, not with a fixed value,
  // because the colour depends on the desktop theme.
  EXPECT_EQ(Find("Label1")->palette().color(QPalette::Window), TooltipColour());
  EXPECT_EQ(Find("Label3")->palette().color(QPalette::Window), TooltipColour());
  for (const char* label : {"Label1", "Label3", "Label8"}) {
    // A label does not paint its Window colour unless autoFillBackground is set; the palette
    // checks alone would pass with nothing to see on screen.
    EXPECT_TRUE(Find(label)->autoFillBackground()) << "instruction labels paint their background";
    EXPECT_TRUE(Find<QLabel>(label)->wordWrap()) << "instruction labels wrap their words";
  }
  auto* terminal = Find<QPlainTextEdit>("MemoTerminal");
  // A text edit paints its background with Base, so the window's Button colour has to be copied
  // into that role.
  EXPECT_EQ(terminal->palette().color(QPalette::Base), Form().palette().color(QPalette::Button))
      << "the terminal has the button-face background";
  EXPECT_TRUE(terminal->isReadOnly());
  EXPECT_EQ(terminal->lineWrapMode(), QPlainTextEdit::WidgetWidth) << "long terminal lines wrap";
  EXPECT_EQ(terminal->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(terminal->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(WindowTest, StartStatesOfTheControls) {
  EXPECT_FALSE(Find("LabelTempHotEnd")->isVisible()) << "the temperature shows only when asked for";
  // isVisible() is also false for a widget on a page that is not in front, as the feed page is
  // here. isHidden() shows that the label itself was hidden and will stay so when its page is
  // opened.
  EXPECT_TRUE(Find("LabelTempHotEnd")->isHidden());
  EXPECT_TRUE(Find("TDBEditCurrentPage")->isHidden()) << "the page memory is not shown";
  // The three buttons share one group box, so exactly one jog step is in force at a time.
  EXPECT_TRUE(Find<QRadioButton>("RadioButton010")->isChecked()) << "0.10 mm is the first jog step";
  EXPECT_FALSE(Find<QRadioButton>("RadioButton005")->isChecked());
  EXPECT_FALSE(Find<QRadioButton>("RadioButton100")->isChecked());
  for (const char* axis : {"CheckBoxTestSpeedX", "CheckBoxTestSpeedY", "CheckBoxTestSpeedZ"}) {
    EXPECT_TRUE(Find<QCheckBox>(axis)->isChecked()) << "every axis is tested by default";
  }
  EXPECT_FALSE(Find<QCheckBox>("CheckBoxBorderInTempColumn")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("CheckBoxConrolTemp")->isChecked());
  EXPECT_TRUE(Find<QPushButton>("ButtontGCodeSend")->isDefault()) << "the send button is the default button";
  auto* combo = Find<QComboBox>("ComboBoxGCodeSend");
  EXPECT_TRUE(combo->isEditable());
  EXPECT_EQ(combo->count(), 0) << "the command list starts empty";
  EXPECT_EQ(Find<QListWidget>("ListBoxMotionZ")->count(), 0);
  // Timers are not widgets, so Find cannot look this one up; it is found by its object name as a
  // child of the window.
  auto* timer = Form().findChild<QTimer*>(QStringLiteral("Timer1"));
  ASSERT_NE(timer, nullptr);
  // In milliseconds: one tick every 3 seconds.
  EXPECT_EQ(timer->interval(), 3000);
  EXPECT_TRUE(timer->isActive()) << "the temperature clock runs from the start";
}

TEST_F(WindowTest, JogPanelCoversItsListBox) {
  QWidget* list = Find("ListBoxMotionZ");
  QWidget* panel = Find("PanelMotionZOnOff");
  ASSERT_TRUE(list && panel);
  // Among siblings a later child is painted above an earlier one unless raised or lowered, so the
  // order in this list is the stacking order.
  const QObjectList& siblings = panel->parentWidget()->children();
  EXPECT_LT(siblings.indexOf(list), siblings.indexOf(panel)) << "the panel is stacked above the list box";
  // By the BedPage rows the list spans x 112 to 176 and y 45 to 61, and the panel x 96 to 304 and
  // y 40 to 64.
  EXPECT_TRUE(panel->geometry().contains(list->geometry())) << "the panel hides the list box entirely";
  EXPECT_EQ(Find<QFrame>("PanelMotionZOnOff")->lineWidth(), 2) << "the panel's bevel is 2 px";
  // Renders the list's area of the page with its children. grab() works on a page that is not in
  // front, so the tab need not be switched first.
  const QImage seen = panel->parentWidget()->grab(list->geometry()).toImage();
  for (int y = 0; y < seen.height(); ++y) {
    for (int x = 0; x < seen.width(); ++x) {
      // ASSERT stops at the first white pixel; otherwise a list box showing through could report a
      // failure for each of its 65 × 17 pixels.
      ASSERT_NE(seen.pixelColor(x, y), QColor(Qt::white)) << "no part of the white list box shows through the panel";
    }
  }
  auto* caption = panel->findChild<QLabel*>();
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(), QStringLiteral("Включить движение стрелками"));
}

TEST_F(WindowTest, FirstStartWithoutSettingsShowsTheSpeedPageQuietly) {
  // SetUp has started the program without a settings file.
  EXPECT_TRUE(boxes.seen().empty()) << "no settings file yet is nothing to report";
  EXPECT_EQ(Find<QTabWidget>("TabbedNotebook1")->currentIndex(), 5) << "without settings the speed page shows";
  // The untouched starting text shows that the page was not changed through the handler, which
  // would have stored a caption here.
  EXPECT_EQ(Find<QLineEdit>("TDBEditCurrentPage")->text(), QStringLiteral("TDBEditCurrentPage"));
}

TEST_F(WindowTest, PageChangeIsRememberedAcrossRestart) {
  auto* notebook = Find<QTabWidget>("TabbedNotebook1");
  // The start page is 5, so this is a real change and the notebook emits its signal; setting the
  // current index again would not.
  notebook->setCurrentIndex(3);
  EXPECT_EQ(Find<QLineEdit>("TDBEditCurrentPage")->text(), QStringLiteral("Калибровка стола"))
      << "a page change stores the new page's caption";
  // Closing the window writes the caption to the settings file, and the new window reads it from
  // there.
  RestartProgram();
  EXPECT_EQ(Find<QTabWidget>("TabbedNotebook1")->currentIndex(), 3) << "the page last shown is shown again";
  EXPECT_TRUE(boxes.seen().empty()) << "the second start finds the settings file";
}

struct RememberedPageRow {
  const char* stored;    // TDBEditCurrentPage in the settings file
  int shownPage;         // notebook index after start
  const char* entryText; // TDBEditCurrentPage after start
};

void PrintTo(const RememberedPageRow& row, std::ostream* os) { *os << row.stored; }

class RememberedPageTest : public AppFixture, public ::testing::WithParamInterface<RememberedPageRow> {};

// Writes a settings file holding just the remembered page, starts a window from it, and checks
// which page was chosen and whether the entry was rewritten on the way.
TEST_P(RememberedPageTest, StartSelectsThePageByCaption) {
  QFile file(SettingsPath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The settings file is in code page 1251, so the Cyrillic caption has to be encoded for it;
  // written as UTF-8 it would load as other letters and match no page.
  file.write(QByteArray::fromStdString(PrinterText(QStringLiteral("TDBEditCurrentPage=") +
                                                  QString::fromUtf8(GetParam().stored) + "\r\n")));
  // Closing flushes the written line to disk before the new window reads the file.
  file.close();
  // RestartProgram would not do here: it closes the old window first, and that saves its settings
  // over the file just written.
  StartProgramAgain();
  EXPECT_EQ(Find<QTabWidget>("TabbedNotebook1")->currentIndex(), GetParam().shownPage);
  EXPECT_EQ(Find<QLineEdit>("TDBEditCurrentPage")->text(), QString::fromUtf8(GetParam().entryText))
      << "only a real page switch rewrites the remembered caption";
}

INSTANTIATE_TEST_SUITE_P(Captions, RememberedPageTest, ::testing::Values(
    // exact caption: that page, through the change handler
    RememberedPageRow{"Разное", 6, "Разное"},
    // other letter case: the page is found, its caption written back by the change handler
    RememberedPageRow{"кАЛИБРОВКА СТОЛА", 3, "Калибровка стола"},
    // the page already shown, in other case: nothing changes, the handler does not run
    RememberedPageRow{"скорости", 5, "скорости"},
    // no such page: the speed page stays
    RememberedPageRow{"Нет такой", 5, "Нет такой"}));

TEST_F(WindowTest, ClosingSavesTheSettings) {
  Find<QLineEdit>("TDBEditBedX")->setText(QStringLiteral("150"));
  CloseProgram();
  QFile file(SettingsPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "closing the window writes the settings file";
  // The line end is part of the search: without it, a saved value of 1500 would match as well.
  EXPECT_TRUE(file.readAll().contains("TDBEditBedX=150\r\n"));
}

TEST_F(WindowTest, SaveButtonWritesTheFileAndSaysSo) {
  Find<QLineEdit>("TDBEditComPort")->setText(QStringLiteral("/dev/ttyACM0"));
  // Saves without closing the window, so the file must be complete while the program still runs.
  Find<QPushButton>("ButtonSaveOptions")->click();
  QFile file(SettingsPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("TDBEditComPort=/dev/ttyACM0\r\n"));
  EXPECT_EQ(NoticeText(), QStringLiteral("Сохранено."));
}

TEST_F(WindowTest, FailedSaveIsNotReportedAsSaved) {
  // The first save creates the file, so that there is something to make read-only.
  Find<QPushButton>("ButtonSaveOptions")->click();
  // The first save's notice must go, or the last check would read its text as a result of the
  // second save.
  CloseNotice();
  ASSERT_TRUE(QFile::setPermissions(SettingsPath(), QFileDevice::ReadOwner));
  const size_t boxesBefore = boxes.seen().size();
  Find<QPushButton>("ButtonSaveOptions")->click();
  // Counted from before the click, so that boxes answered earlier in the test do not matter.
  ASSERT_EQ(boxes.seen().size(), boxesBefore + 1) << "the read-only settings file is reported";
  // The path follows the message, and the folder differs from run to run, so the beginning is all
  // that can be compared.
  EXPECT_TRUE(boxes.seen().back().text.startsWith(QStringLiteral("Ошибка записи в файл ")));
  EXPECT_TRUE(NoticeText().isEmpty()) << "\"Сохранено.\" only after a save that succeeded";
  // Write permission is restored so that the temporary folder can be removed; Windows refuses to
  // delete a read-only file.
  ASSERT_TRUE(QFile::setPermissions(SettingsPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

// Records the links handed to the shell.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  explicit UrlRecorder(const QStringList& schemes) : schemes_(schemes) {
    // Handlers are registered for the whole process and called by method name, so Open has to be a
    // slot taking a QUrl. Renaming it breaks the string here without a compile error.
    for (const QString& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "Open");
  }
  ~UrlRecorder() override {
    // The registration is process-wide; it is taken back so that later tests do not call a
    // recorder that is gone.
    for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
  }
  // In the order of the clicks, which the test relies on when it indexes the list.
  QList<QUrl> opened;

 public slots:
  void Open(const QUrl& url) { opened.append(url); }

 private:
  QStringList schemes_;
};

TEST_F(WindowTest, AuthorAndDocumentButtonsOpenTheirTargets) {
  // The list has to cover each scheme the four buttons can use, as a scheme without a handler
  // would start a real program on the machine running the tests.
  UrlRecorder shell({"file", "http", "https", "mailto"});
  Find<QPushButton>("BitBtnMailTo")->click();
  Find<QPushButton>("BitBtnDonate")->click();
  Find<QPushButton>("ButtonOpenTempColumnSTL")->click();
  Find<QPushButton>("ButtonPicMKS")->click();
  // ASSERT, because the checks below index the four targets.
  ASSERT_EQ(shell.opened.size(), 4) << "each button hands one target to the shell";
  EXPECT_EQ(shell.opened[0].scheme(), QStringLiteral("mailto"));
  // Matches http and https alike.
  EXPECT_TRUE(shell.opened[1].scheme().startsWith(QStringLiteral("http")));
  // path() returns the decoded form, so the space and the Cyrillic letters compare as written, not
  // percent-encoded. The folder in front depends on the installation and is left out.
  EXPECT_TRUE(shell.opened[2].path().endsWith(QStringLiteral("utils/Температурный столб.stl")));
  EXPECT_TRUE(shell.opened[3].path().endsWith(QStringLiteral("utils/Схема подключения MKS.jpg")));
  EXPECT_TRUE(NoticeText().isEmpty()) << "the program reports nothing of its own about the shell";
}

TEST_F(WindowTest, ClearTerminalDropsLoggedLinesOnly) {
  LogToTerminal("before", false);
  LogToTerminal("queued", false);
  Find<QPushButton>("ButtonClearTerminal")->click();
  // TerminalLines flushes the queue before it reads, so a line that the button had left waiting
  // would turn up here.
  EXPECT_TRUE(TerminalLines().isEmpty()) << "lines logged before the clear are gone";
  LogToTerminal("after", false);
  EXPECT_EQ(TerminalLines(), QStringList{"after"}) << "later lines start the terminal afresh";
}

TEST_F(WindowTest, TerminalKeepsEmptyLinesAndDecodesCyrillic) {
  // Logged first on purpose: a terminal holding one empty line has the same document as an empty
  // one, and the line must still be kept.
  LogToTerminal("", false);
  LogToTerminal("\xcf\xf0\xe8\xe2\xe5\xf2", false);  // "Привет" in code page 1251
  LogToTerminal("", false);
  LogToTerminal("garbled\rline", false);
  // Four calls give four lines. The carriage return is dropped and the text around it joined, so
  // one logged text cannot become two lines.
  EXPECT_EQ(TerminalLines(), (QStringList{"", "Привет", "", "garbledline"}))
      << "each logged text is one line, empty ones too; a stray carriage return splits nothing";
}

TEST_F(WindowTest, ForcedLinesShowWhileLoggingIsOff) {
  TerminalLogEnabled = false;
  LogToTerminal("silenced", false);
  LogToTerminal("result", true);
  // Switched back on before the lines are read: a line is dropped when it is logged, not when the
  // queue is shown, so "silenced" stays away.
  TerminalLogEnabled = true;
  EXPECT_EQ(TerminalLines(), QStringList{"result"});
}

TEST_F(WindowTest, TerminalFollowsTheNewestLineUnlessScrolledUp) {
  auto* memo = Find<QPlainTextEdit>("MemoTerminal");
  QScrollBar* bar = memo->verticalScrollBar();
  for (int line = 0; line < 200; ++line) LogToTerminal("line " + std::to_string(line), false);
  // Lines reach the memo from a queue, so the test waits for the count. It must be exactly 200:
  // the first logged line takes the place of the empty block a new document starts with.
  ASSERT_TRUE(WaitUntil([&] { return memo->blockCount() == 200; }));
  // Without anything to scroll, value and maximum would both be 0 and the next check would prove
  // nothing.
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum()) << "the terminal shows the newest line";

  // Near the top, well away from the end, as a user who has scrolled back to read.
  bar->setValue(10);
  for (int line = 200; line < 400; ++line) LogToTerminal("line " + std::to_string(line), false);
  ASSERT_TRUE(WaitUntil([&] { return memo->blockCount() == 400; }));
  // The 200 new lines raise the bar's maximum, but its value must not move with it.
  EXPECT_EQ(bar->value(), 10) << "a user reading older lines is not pulled away";

  bar->setValue(bar->maximum());
  LogToTerminal("newest", false);
  // One more line than the 400 before, waited for so that the position is read after the memo has
  // grown.
  ASSERT_TRUE(WaitUntil([&] { return memo->blockCount() == 401; }));
  EXPECT_EQ(bar->value(), bar->maximum()) << "back at the bottom, the terminal follows again";
}

TEST_F(WindowTest, TerminalKeepsUpWithAFlood) {
  PtyPeer printer;
  ConnectTo(printer.SlavePath());
  // The flood is written after the port is known to be open, so its first lines cannot be lost.
  ASSERT_TRUE(WaitForTerminalLine(QStringLiteral("COM PORT OPEN")));
  constexpr int kLines = 20000;
  std::string flood;
  for (int line = 0; line < kLines; ++line) flood += "echo:line " + std::to_string(line) + "\n";

  // Declared before the timer whose handler changes it, so it is still alive when the timer is
  // destroyed.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  // Ticks come from the event loop: a window that handled the whole flood in one go would leave
  // the count at 0.
  ticker.start(5);
  printer.Write(flood);
  const QString last = QStringLiteral("echo:line %1").arg(kLines - 1);
  // The last line marks the end of the flood. Its limit is a minute, since 20000 lines may outlast
  // the usual wait.
  ASSERT_TRUE(WaitForTerminalLine(last, 60000));
  EXPECT_GT(ticks, 0) << "the window handles other events while the flood arrives";

  const QStringList lines = TerminalLines();
  const qsizetype first = lines.indexOf(QStringLiteral("echo:line 0"));
  ASSERT_GE(first, 0);
  // Checked before the loop, so the index below stays inside the list; a doubled line shows up
  // here as well as a lost one.
  ASSERT_EQ(lines.size() - first, kLines) << "every line arrives once";
  for (int line = 0; line < kLines; ++line) {
    // Stops at the first difference, since one displaced line would shift the rest and report
    // thousands of failures.
    ASSERT_EQ(lines[first + line], QStringLiteral("echo:line %1").arg(line)) << "lines keep their order";
  }
}

TEST_F(WindowTest, EnterInAnEntrySendsTheTypedCommand) {
  auto* combo = Find<QComboBox>("ComboBoxGCodeSend");
  // Typed in lower case: the change to capitals is the trace that shows the send button's handler
  // has run.
  combo->setEditText(QStringLiteral("m114"));
  PressKey(Find("TDBEditBedX"), Qt::Key_Return);
  EXPECT_EQ(combo->currentText(), QStringLiteral("M114")) << "Enter in an entry runs the default button";
  // No port was opened, so the command ends in this notice instead of being sent.
  EXPECT_EQ(NoticeText(), QStringLiteral("Подключитесь к принтеру."));
  EXPECT_EQ(Find<QLineEdit>("TDBEditBedX")->text(), QStringLiteral("200"));

  // Closed so that the second command starts without the first one's notice on screen.
  CloseNotice();
  combo->setEditText(QStringLiteral("g90"));
  // Key_Enter is the key of the number pad, Key_Return the main one used above; both have to send.
  PressKey(combo, Qt::Key_Enter);
  EXPECT_EQ(combo->currentText(), QStringLiteral("G90")) << "Enter in the combo box sends too";
  // The two entries are the commands sent, M114 and G90. An editable combo box can also insert its
  // text on Enter, which must not add to them.
  EXPECT_EQ(combo->count(), 2) << "the combo box does not add the line on its own";
}

TEST_F(WindowTest, EnterInAMemoOrOnAButtonIsTheirs) {
  auto* combo = Find<QComboBox>("ComboBoxGCodeSend");
  // Left unsent in lower case through the whole test: it would turn into "M114" as soon as the
  // default button ran.
  combo->setEditText(QStringLiteral("m114"));
  auto* notes = Find<QPlainTextEdit>("TDBMemoTempComment");
  PressKey(notes, Qt::Key_Return);
  EXPECT_EQ(combo->currentText(), QStringLiteral("m114")) << "a memo takes Enter as a line break";
  // The notes start empty, which is one block; the line break makes two.
  EXPECT_EQ(notes->document()->blockCount(), 2);

  // Gives the button something to clear, so that the empty terminal below shows it was really
  // pressed.
  LogToTerminal("to be cleared", false);
  PressKey(Find("ButtonClearTerminal"), Qt::Key_Return);
  EXPECT_TRUE(TerminalLines().isEmpty()) << "a focused button is clicked by Enter";
  EXPECT_EQ(combo->currentText(), QStringLiteral("m114")) << "and the default button does not run";
}

}  // namespace

#include "test_form1.moc"
