// The page "Тестовые печати": its controls, the range of each test, a refused range, the picture's
// click and the typed value choosing an item for the level choice, what each test keeps, and prints on
// the virtual printer: the firmware's refusal, the items followed as they print, the Z babysteps of
// the first layer and the probe offset written from them.
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include "app/app_fixture.h"
#include "app/pages/pattern_page.h"
#include "app/panels/print_panel.h"
#include "app/panels/profile_panel.h"
#include "app/panels/tower_choice_panel.h"
#include "app/pictures/pattern_preview.h"
#include "gcode/gcode.h"
#include "link/print_job.h"
#include "pattern/pattern.h"
#include "tools/tower_choice.h"

namespace {

// The longest wait, in milliseconds of real time, for a print to end: two minutes. The waits watch
// a condition, and the virtual printer's time scale keeps prints well below this.
constexpr int kPrintMs = 120000;

// Drives the page through its own widgets, as a user would, and reads the outcome from labels,
// notices and the page's pattern. A printer exists only in tests that call Connect; the others
// cover what the page does offline.
class PatternPageTest : public AppFixture {
 protected:
  // The base set-up comes first because the form and its page are reached through it. The page's
  // tab is brought to the front and the form shown before any test clicks in it.
  void SetUp() override {
    AppFixture::SetUp();
    page = Form().PatternPage;
    auto* notebook = Find<QTabWidget>("TabbedNotebook1");
    notebook->setCurrentWidget(Find("TabPagePatterns"));
    Form().show();
  }
  // The virtual printer goes before the base tears down. Left to the member's destructor, it would
  // outlive that step.
  void TearDown() override {
    sim_.reset();
    AppFixture::TearDown();
  }

  // The page's control of that name.
  template <class T = QWidget>
  T* OnPage(const char* name) {
    // Searches below this page only, since the tower page has print and level panels of the same
    // make. A missing control is reported by name here, because the null returned would not tell
    // which one it was.
    T* widget = Find("TabPagePatterns")->findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) ADD_FAILURE() << "the page has no control " << name;
    return widget;
  }
  // Chooses by the visible caption, so the captions must differ between kinds; a text the list
  // does not hold would leave the choice as it was.
  void ChooseKind(PatternKind kind) {
    OnPage<QComboBox>("ComboBoxPatternKind")
        ->setCurrentText(QString::fromUtf8(PatternKindOf(kind).caption));
  }
  // The page reacts to each field as it is set, so it may pass through a refused range on the way.
  // Only the state after the third field counts.
  void SetRange(const QString& from, const QString& to, const QString& step) {
    OnPage<QLineEdit>("EditPatternFrom")->setText(from);
    OnPage<QLineEdit>("EditPatternTo")->setText(to);
    OnPage<QLineEdit>("EditPatternStep")->setText(step);
  }
  QString Result() { return OnPage<QPlainTextEdit>("PatternMemoTowerChoice")->toPlainText(); }
  QString Info() { return OnPage<QLabel>("LabelPatternInfo")->text(); }

  // A failed ASSERT leaves only this helper, so callers need ASSERT_NO_FATAL_FAILURE to stop as
  // well.
  void Connect(const QStringList& options) {
    sim_ = std::make_unique<VirtualPrinter>(options);
    ASSERT_FALSE(sim_->Port().isEmpty());
    ConnectTo(sim_->Port());
    ASSERT_TRUE(WaitOnline());
  }
  // Null until a print has really started, which is how the tests tell a refused print from a
  // running one.
  TPrintJob* Job() { return page->PrintPanel->Job(); }

  // Belongs to the form; the fixture only borrows it from SetUp on.
  TPatternPage* page = nullptr;

 private:
  std::unique_ptr<VirtualPrinter> sim_;
};

TEST_F(PatternPageTest, ThePageFollowsTheTowerPageAndNamesItsControls) {
  auto* notebook = Find<QTabWidget>("TabbedNotebook1");
  EXPECT_EQ(notebook->tabText(1), QStringLiteral("Тестовые печати"));
  auto* kinds = OnPage<QComboBox>("ComboBoxPatternKind");
  // Fatal on a mismatch, because the first entry of both lists is read next.
  ASSERT_EQ(kinds->count(), static_cast<int>(PatternKinds().size()));
  EXPECT_EQ(kinds->itemText(0), QString::fromUtf8(PatternKinds()[0].caption)) << "the kinds in their order";
  for (const char* name : {"EditPatternFrom", "EditPatternTo", "EditPatternStep", "LabelPatternInfo",
                           "PatternPreview", "ButtonSavePatternGCode", "EditPatternChosenValue",
                           "ButtonChoosePatternValue", "LabelPatternFirmware", "PatternGroupBoxPrint",
                           "PatternGroupBoxTowerChoice", "GroupBoxBabystep"}) {
    QWidget* widget = OnPage(name);
    ASSERT_NE(widget, nullptr) << name;
    EXPECT_FALSE(widget->accessibleName().isEmpty()) << name << " is found by screen readers by its name";
  }
  // The print and level panels of the tower page stand here too, under names of their own.
  QStringList names;
  // Goes through the whole window, not just the page, since a clash would be between this page and
  // another. Unnamed widgets and Qt's own "qt_" parts are left out, as those names may repeat.
  for (const QWidget* widget : Form().findChildren<QWidget*>()) {
    if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(QStringLiteral("qt_"))) {
      names << widget->objectName();
    }
  }
  const qsizetype count = names.size();
  // Removing duplicates shortens the list exactly when some name occurs twice, so equal sizes mean
  // no clash.
  names.removeDuplicates();
  EXPECT_EQ(names.size(), count) << "every control's name is unique in the window";
  // Everything lies inside the page.
  const QRect area = Find("TabPagePatterns")->rect();
  // Direct children only: a widget's geometry is in its parent's coordinates, so that of a nested
  // one could not be compared with the page's rectangle.
  for (QWidget* widget : Find("TabPagePatterns")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    EXPECT_TRUE(area.contains(widget->geometry())) << widget->objectName().toStdString() << " fits the page";
  }
}

TEST_F(PatternPageTest, EachKindStartsFromItsDefaultRange) {
  for (const PatternKindInfo& info : PatternKinds()) {
    ChooseKind(info.kind);
    const bool firstLayer = info.kind == PatternKind::kFirstLayer;
    // The expected text goes through the same formatter with the kind's own number of decimals, so
    // a temperature reads 230 and not 230.0.
    EXPECT_EQ(OnPage<QLineEdit>("EditPatternFrom")->text(),
              QString::fromStdString(FormatGCodeDecimals(info.from, info.decimals)))
        << info.name;
    if (!firstLayer) {
      EXPECT_EQ(OnPage<QLineEdit>("EditPatternTo")->text(),
                QString::fromStdString(FormatGCodeDecimals(info.to, info.decimals)));
      EXPECT_EQ(OnPage<QLineEdit>("EditPatternStep")->text(),
                QString::fromStdString(FormatGCodeDecimals(info.step, info.decimals)));
    }
    // isVisibleTo asks whether the field would show once its parent does, so the answer does not
    // depend on the window's state on screen.
    EXPECT_EQ(OnPage<QLineEdit>("EditPatternTo")->isVisibleTo(page->Preview->parentWidget()), !firstLayer)
        << "a first layer has only the patch side";
    EXPECT_EQ(OnPage("GroupBoxBabystep")->isVisibleTo(page->Preview->parentWidget()), firstLayer);
    ASSERT_NE(page->Made(), nullptr) << info.name << ": " << Info().toStdString();
    EXPECT_EQ(page->Made()->kind, info.kind);
    // The space after the number matters: without it a count of 5 would also match a label that
    // says 50.
    EXPECT_TRUE(Info().startsWith(QStringLiteral("Образцов: %1 ").arg(page->Made()->items.size())))
        << Info().toStdString();
  }
  // A changed range starts again from the defaults when the kind changes.
  ChooseKind(PatternKind::kTemperature);
  OnPage<QLineEdit>("EditPatternFrom")->setText(QStringLiteral("220"));
  // The detour through another kind is needed, because choosing the kind already selected changes
  // nothing in the list and would not reset the range.
  ChooseKind(PatternKind::kRetraction);
  ChooseKind(PatternKind::kTemperature);
  EXPECT_EQ(OnPage<QLineEdit>("EditPatternFrom")->text(), QStringLiteral("230"));
}

TEST_F(PatternPageTest, ARefusedRangeIsShownInRedAndCannotBePrinted) {
  ChooseKind(PatternKind::kTemperature);
  // Checked first so that the disabled button further down is known to come from the refused
  // range.
  ASSERT_TRUE(OnPage<QPushButton>("PatternButtonPrintTower")->isEnabled()) << "the default range prints";
  // From 230 down to 190 is 40 degrees, and 40 / 7 is about 5.7 steps, not a whole number.
  SetRange(QStringLiteral("230"), QStringLiteral("190"), QStringLiteral("7"));
  // The expected words are taken from the generator itself, called with the same profile and
  // range. If it did not throw, the string would stay empty and the ASSERT below would stop the
  // test.
  std::string expected;
  try {
    MakePattern(PatternKind::kTemperature, page->ProfilePanel->Profile(), {230, 190, 7});
  } catch (const PatternError& e) {
    expected = e.what();
  }
  ASSERT_FALSE(expected.empty()) << "a range that is no whole number of steps is refused";
  EXPECT_EQ(Info(), QString::fromStdString(expected)) << "the generator's own words";
  EXPECT_EQ(OnPage<QLabel>("LabelPatternInfo")->palette().color(QPalette::WindowText), QColor(200, 0, 0));
  // A refusal also drops the pattern made before, so the earlier default range can be neither
  // printed nor saved by mistake.
  EXPECT_EQ(page->Made(), nullptr);
  EXPECT_FALSE(OnPage<QPushButton>("PatternButtonPrintTower")->isEnabled());
  EXPECT_FALSE(OnPage<QPushButton>("ButtonSavePatternGCode")->isEnabled());
  EXPECT_FALSE(OnPage<QComboBox>("PatternComboBoxTowerLevel")->isEnabled()) << "nothing to choose from";

  OnPage<QLineEdit>("EditPatternStep")->setText(QStringLiteral("abc"));
  EXPECT_EQ(Info(), QStringLiteral("Введите числа в поля диапазона."));
  // 40 / 10 is 4 steps, and with both ends counted that makes five items: 230, 220, 210, 200 and
  // 190. The pattern comes back without any button being pressed.
  OnPage<QLineEdit>("EditPatternStep")->setText(QStringLiteral("10"));
  ASSERT_NE(page->Made(), nullptr) << Info().toStdString();
  EXPECT_EQ(page->Made()->items.size(), 5u);
  EXPECT_TRUE(OnPage<QPushButton>("PatternButtonPrintTower")->isEnabled());
}

// A click in the picture at an item: flat items at the middle of their box on the bed, levels at
// the middle of their band.
TEST_F(PatternPageTest, AClickOnAFlatItemChoosesIt) {
  ChooseKind(PatternKind::kFlow);
  // Refers to the page's own pattern, so neither kind nor range is changed while it is in use.
  const Pattern& made = *page->Made();
  ASSERT_GE(made.items.size(), 3u);
  const PatternItem& item = made.items[2];
  // The item's box is in bed coordinates. The transform for the widget's present size turns its
  // middle into a point of the picture, so the click lands right whatever size the layout gave it.
  const QPointF centre = page->Preview->ViewTransform(page->Preview->size())
                             .map(QPointF((item.x0 + item.x1) / 2, (item.y0 + item.y1) / 2));
  Click(page->Preview, centre.toPoint());
  // Picture and level list must agree: both count from zero, so the third item is 2 in each.
  EXPECT_EQ(page->Preview->ChosenItem(), 2);
  EXPECT_EQ(OnPage<QComboBox>("PatternComboBoxTowerLevel")->currentIndex(), 2);
  const QString ratio = QString::fromStdString(FormatGCodeDecimals(item.value, 2));
  EXPECT_TRUE(Result().contains(QStringLiteral("Новый коэффициент потока: ") + ratio)) << Result().toStdString();
  EXPECT_FALSE(OnPage<QLineEdit>("PatternEditTowerMeasuredHeight")->isVisibleTo(page->ChoicePanel))
      << "items on the bed have no height to measure";
  OnPage<QPushButton>("PatternButtonTowerValueCopy")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), ratio) << "the ratio itself is entered in the slicer";

  // A click beside every item chooses nothing new.
  Click(page->Preview, QPoint(2, 2));
  // Still 2 and not -1: a click that hits no item keeps the earlier choice instead of clearing it.
  EXPECT_EQ(page->Preview->ChosenItem(), 2);
}

// The three ways are tried one after another, and each leads to another level than the one chosen
// before (1, then 3, then 2), so a way that did nothing would show.
TEST_F(PatternPageTest, ALevelIsChosenByClickByValueOrByHeight) {
  ChooseKind(PatternKind::kTemperature);
  const Pattern& made = *page->Made();
  ASSERT_GE(made.items.size(), 4u);
  Click(page->Preview, page->Preview->ItemCentre(1).toPoint());
  EXPECT_EQ(page->Preview->ChosenItem(), 1);
  // The text counts levels from one, the picture from zero: item 1 is level 2, one step of 5 below
  // the start at 230.
  EXPECT_TRUE(Result().startsWith(QStringLiteral("Уровень 2: Температура 225 °C"))) << Result().toStdString();

  // 215 is three steps of 5 below 230, hence item 3.
  OnPage<QLineEdit>("EditPatternChosenValue")->setText(QStringLiteral("215"));
  OnPage<QPushButton>("ButtonChoosePatternValue")->click();
  EXPECT_EQ(page->Preview->ChosenItem(), 3) << "the typed value's item";
  // Lies between item 2 (220) and item 3 (215); a typed value is not rounded to a neighbour.
  OnPage<QLineEdit>("EditPatternChosenValue")->setText(QStringLiteral("217.5"));
  OnPage<QPushButton>("ButtonChoosePatternValue")->click();
  EXPECT_EQ(NoticeText(), QStringLiteral("Нет образца со значением «217.5».")) << "between two items is none";
  // Closed so that the notice read further down can only be the one about the height.
  CloseNotice();

  // The measured height finds the level by its own band.
  const PatternItem& level = made.items[2];
  // The middle of the band is used so that rounding to two decimals cannot move the height into a
  // neighbouring level.
  OnPage<QLineEdit>("PatternEditTowerMeasuredHeight")
      ->setText(QString::fromStdString(FormatGCodeDecimals((level.bottomMm + level.topMm) / 2, 2)));
  OnPage<QPushButton>("PatternButtonChooseTowerLevel")->click();
  EXPECT_EQ(page->Preview->ChosenItem(), 2);
  // One millimetre above the top of the last level, so no band holds it.
  OnPage<QLineEdit>("PatternEditTowerMeasuredHeight")
      ->setText(QString::fromStdString(FormatGCodeDecimals(made.items.back().topMm + 1, 2)));
  OnPage<QPushButton>("PatternButtonChooseTowerLevel")->click();
  EXPECT_TRUE(NoticeText().startsWith(QStringLiteral("Высота вне башни: башня от ")))
      << NoticeText().toStdString();
  EXPECT_EQ(page->Preview->ChosenItem(), 2) << "the earlier choice stays";
}

TEST_F(PatternPageTest, MaxFlowKeepsTheChosenLevelLessTenPercent) {
  ChooseKind(PatternKind::kMaxFlow);
  const Pattern& made = *page->Made();
  ASSERT_GE(made.items.size(), 5u);
  // Level numbers start at one, so number 5 is items[4] below.
  page->ChoicePanel->ChooseLevelNumber(5);
  // The reduced value is computed by the shared function and written with three decimals as the
  // page does, so the test does not repeat the arithmetic.
  const double kept = SafeVolumetricSpeed(made.items[4].value);
  EXPECT_TRUE(Result().contains(QStringLiteral("Снижено на 10 % от выбранного уровня: %1 мм³/с")
                                    .arg(QString::fromStdString(FormatGCodeDecimals(kept, 3)))))
      << Result().toStdString();
  EXPECT_TRUE(Result().contains(QStringLiteral("Cura: такой настройки нет"))) << "Cura has no such limit";
  EXPECT_FALSE(OnPage<QPushButton>("PatternButtonTowerValueToPrinter")->isEnabled()) << "the slicer keeps it";
}

// One row of the table below: a kind of print and the setting its choice is kept under. An empty
// setting means that the kind offers no level choice at all.
struct KeptCase {
  const char* name;
  PatternKind kind;
  // Copied into the profile. It decides the outcome for retraction, where the two rows differ in
  // nothing else that matters: true gives "retraction", false "retraction-length".
  bool firmwareRetraction;
  const char* setting;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside
// KeptCase; without it a failure would print the row as raw bytes.
void PrintTo(const KeptCase& c, std::ostream* os) {
  *os << c.name;
}

// Not built on the page's fixture: the choice is computed from a pattern and a profile alone, with
// neither window nor printer.
class PatternChoiceTest : public ::testing::TestWithParam<KeptCase> {};

TEST_P(PatternChoiceTest, EachPrintKeepsItsOwnSetting) {
  TPrintProfile profile = DefaultPrintProfile();
  profile.firmwareRetraction = GetParam().firmwareRetraction;
  const PatternKindInfo& info = PatternKindOf(GetParam().kind);
  // Uses the kind's default range, which has to be one the generator accepts; a PatternError here
  // would fail the test.
  const Pattern pattern = MakePattern(info.kind, profile, {info.from, info.to, info.step});
  const TTowerLevels levels = PatternChoiceLevels(pattern, profile);
  EXPECT_EQ(levels.setting, GetParam().setting);
  // Reached only after the setting was compared, so an empty one is noted as right or wrong first.
  // For the first layer there are no values or bands to look at.
  if (levels.setting.empty()) return;
  // Values and items run in parallel, one value for each item. Fatal because the last elements are
  // read next.
  ASSERT_EQ(levels.values.size(), pattern.items.size());
  EXPECT_EQ(levels.values.back(), pattern.items.back().value);
  EXPECT_EQ(levels.byHeight, info.levels) << "only levels have a height to measure";
  // Items that are not levels carry no bands, so the first and last band may be read only inside
  // the branch below.
  ASSERT_EQ(levels.bands.size(), info.levels ? pattern.items.size() : 0u);
  if (info.levels) {
    EXPECT_EQ(levels.bands.front().bottomMm, pattern.items.front().bottomMm) << "the items' own heights";
    EXPECT_EQ(levels.bands.back().topMm, pattern.items.back().topMm);
  }
  // A setting is either held by the firmware or has three entries among the slicers' places; a new
  // setting with neither would leave the user with a value and nowhere to enter it.
  EXPECT_TRUE(FindFirmwareHeldSetting(levels.setting) != nullptr || SlicerSettingPlaces(levels.setting).size() == 3)
      << "every kept setting has a place";
}

// The lambda makes each row's name part of the test's name, so names must be unique and made of
// letters and digits. That is why the two retraction rows are named apart.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PatternChoiceTest,
    ::testing::Values(
        // Both pressure advance prints keep K in the firmware.
        KeptCase{"PaLine", PatternKind::kPaLine, false, "pressure-advance"},
        KeptCase{"PaPattern", PatternKind::kPaPattern, false, "pressure-advance"},
        // A flow item is the ratio itself, not a percent of the profile's.
        KeptCase{"Flow", PatternKind::kFlow, false, "flow-ratio"},
        // The first layer keeps its Z offset through the babysteps, not a level.
        KeptCase{"FirstLayer", PatternKind::kFirstLayer, false, ""},
        KeptCase{"MaxFlow", PatternKind::kMaxFlow, false, "max-volumetric-speed"},
        // Retraction: the firmware's M207 where it retracts, the slicer's length otherwise.
        KeptCase{"FirmwareRetraction", PatternKind::kRetraction, true, "retraction"},
        KeptCase{"SlicerRetraction", PatternKind::kRetraction, false, "retraction-length"},
        KeptCase{"Temperature", PatternKind::kTemperature, false, "temperature"}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

TEST_F(PatternPageTest, PressureAdvanceOnFirmwareWithoutM900IsRefusedBeforePrinting) {
  // Started without --linear-advance, so this printer answers M900 as an unknown command.
  ASSERT_NO_FATAL_FAILURE(Connect({"--time-scale", "100"}));
  ChooseKind(PatternKind::kPaLine);
  OnPage<QPushButton>("PatternButtonPrintTower")->click();
  EXPECT_EQ(Job(), nullptr) << "nothing is printed";
  const QString line = OnPage<QLabel>("LabelPatternFirmware")->text();
  EXPECT_TRUE(line.contains(QStringLiteral("M900"))) << line.toStdString();
  // The notice is compared with the label's text, not with a copy of the sentence, so both places
  // must say the same.
  EXPECT_EQ(NoticeText(), line) << "told in a red notice too";
  EXPECT_EQ(OnPage<QLabel>("LabelPatternFirmware")->palette().color(QPalette::WindowText), QColor(200, 0, 0));
}

TEST_F(PatternPageTest, APrintHighlightsItsItemsInTurnAndTheFirmwareIsToldAfterwards) {
  ASSERT_NO_FATAL_FAILURE(Connect({"--time-scale", "100", "--advanced-ok"}));
  ChooseKind(PatternKind::kMaxFlow);
  // Three short levels, 5, 6 and 7, keep the print brief and still show a first, a middle and a
  // last item.
  SetRange(QStringLiteral("5"), QStringLiteral("7"), QStringLiteral("1"));
  ASSERT_NE(page->Made(), nullptr) << Info().toStdString();
  ASSERT_EQ(page->Made()->items.size(), 3u);
  OnPage<QPushButton>("PatternButtonPrintTower")->click();
  ASSERT_NE(Job(), nullptr) << NoticeText().toStdString();
  std::vector<int> seen;
  // Notes the highlighted item at each progress signal, skipping repeats: 0, 0, 1, 1, 2 is kept as
  // 0, 1, 2. A highlight that jumped back would add an entry and fail the comparison below.
  QObject::connect(Job(), &TPrintJob::progressChanged, page, [&] {
    const int current = page->Preview->CurrentItem();
    if (seen.empty() || seen.back() != current) seen.push_back(current);
  });
  EXPECT_FALSE(OnPage<QComboBox>("ComboBoxPatternKind")->isEnabled()) << "the print's items stay those shown";
  ASSERT_TRUE(WaitUntil([&] { return !Job()->Active(); }, kPrintMs));
  EXPECT_EQ(Job()->State(), TPrintState::kFinished) << Job()->EndReason();
  std::vector<int> items;
  for (const int index : seen) {
    // -1 stands for no item, as it does before the first one and after the last, so it is left out
    // of the order.
    if (index >= 0) items.push_back(index);
  }
  EXPECT_EQ(items, (std::vector<int>{0, 1, 2})) << "each item highlighted while it prints, in order";
  // The restore is told only after the job has ended, so the label has to be waited for
  // separately.
  ASSERT_TRUE(WaitUntil([&] { return !OnPage<QLabel>("LabelPatternFirmware")->text().isEmpty(); }))
      << "the firmware's settings are put back and told";
  EXPECT_EQ(page->Preview->CurrentItem(), -1) << "no highlight after the print";
  EXPECT_TRUE(OnPage<QComboBox>("ComboBoxPatternKind")->isEnabled());
}

TEST_F(PatternPageTest, FirstLayerBabystepsAddUpAndBecomeTheProbeOffset) {
  // A slower time scale than in the test above, so that the print is still running while the
  // buttons are clicked.
  ASSERT_NO_FATAL_FAILURE(Connect({"--time-scale", "20"}));
  ChooseKind(PatternKind::kFirstLayer);
  for (QPushButton* button : OnPage("GroupBoxBabystep")->findChildren<QPushButton*>()) {
    // The name's prefix picks the step buttons out of the group's buttons.
    if (button->objectName().startsWith(QStringLiteral("ButtonBabystep"))) {
      EXPECT_FALSE(button->isEnabled()) << "babysteps only during the first layer's print";
    }
  }
  OnPage<QPushButton>("PatternButtonPrintTower")->click();
  ASSERT_NE(Job(), nullptr) << NoticeText().toStdString();
  // Also stops waiting when the job ends early, so that the ASSERT below reports it at once
  // instead of after a timeout.
  ASSERT_TRUE(WaitUntil([&] { return Job()->State() == TPrintState::kPrinting || !Job()->Active(); }));
  ASSERT_TRUE(Job()->Active()) << "the print runs long enough to adjust it";
  OnPage<QPushButton>("ButtonBabystepDown005")->click();
  OnPage<QPushButton>("ButtonBabystepDown001")->click();
  OnPage<QPushButton>("ButtonBabystepDown001")->click();
  OnPage<QPushButton>("ButtonBabystepUp001")->click();
  // -0.05 - 0.01 - 0.01 + 0.01 = -0.06. Compared with a tolerance because hundredths are not exact
  // in binary. The page keeps this sum itself; it does not rest on the printer's answers.
  EXPECT_NEAR(page->BabystepSumMm(), -0.06, 1e-9);
  EXPECT_EQ(OnPage<QLabel>("LabelBabystepSum")->text(), QStringLiteral("Сумма: -0.06 мм"));
  // Each click sends its own step, not the sum so far: M290 moves by the amount given.
  EXPECT_TRUE(TerminalLines().contains(QStringLiteral(">M290 Z-0.05")));
  // The answer arrives later than the click returns, so it is waited for, unlike the sent line
  // above.
  EXPECT_TRUE(WaitUntil([&] {
    return !TerminalLines().filter(QStringLiteral("Unknown command: \"M290 Z-0.01\"")).isEmpty();
  })) << "the babystep goes to the printer between the print's lines (this one does not know it)";
  EXPECT_FALSE(OnPage<QPushButton>("ButtonWriteZOffset")->isEnabled()) << "the offset is offered after the print";

  // A cancelled print leads to the offer as well, so the test need not print the layer to its end.
  // The button becomes enabled only some time after the cancel, hence the wait.
  Job()->Cancel();
  ASSERT_TRUE(WaitUntil([&] { return OnPage<QPushButton>("ButtonWriteZOffset")->isEnabled(); }, kPrintMs))
      << OnPage<QLabel>("LabelZOffsetOffer")->text().toStdString();
  // The virtual printer's probe sits at Z-1.5.
  EXPECT_EQ(OnPage<QLabel>("LabelZOffsetOffer")->text(),
            QStringLiteral("Подстройка -0.06 мм: смещение Z датчика было -1.5 мм, станет -1.56 мм."));
  OnPage<QPushButton>("ButtonWriteZOffset")->click();
  EXPECT_TRUE(TerminalLines().contains(QStringLiteral(">M851 Z-1.56")));
  // M851 alone changes the offset only until the printer restarts; M500 stores it.
  EXPECT_TRUE(TerminalLines().contains(QStringLiteral(">M500"))) << "kept in EEPROM";
  // The closing text quotes the offset as the printer reports it, which confirms that the new
  // value arrived there.
  EXPECT_EQ(OnPage<QLabel>("LabelZOffsetOffer")->text(),
            QStringLiteral("Смещение Z записано: принтер сообщает Z-1.56 мм."));
}

}  // namespace
