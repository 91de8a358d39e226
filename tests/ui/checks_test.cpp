// Input checks: entries rewritten in plain form for both decimal separators, faulty entries flagged
// (notice beside the field, red flashing that leaves the field's colour as it was, focus), and the
// values of checked entries.
#include "ui/checks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "ui/notice.h"
#include "ui/popup.h"
#include "support/event_wait.h"
#include "support/widget_input.h"

namespace {


const QString kNotWhole = QStringLiteral(" Здесь должно быть целое число ");
const QString kNotDecimal = QStringLiteral(" Здесь должно быть число с плавающей запятой ");

QLocale LocaleWith(char separator) {
  return separator == ',' ? QLocale(QLocale::Russian, QLocale::Russia) : QLocale(QLocale::English, QLocale::UnitedStates);
}

// A shown window holding entry fields, like the main window's pages.
class CheckFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->setGeometry(200, 200, 300, 200);
  }

  void TearDown() override {
    ClosePopUpMsg();
    window_.reset();
    QLocale::setDefault(QLocale::system());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QLineEdit* AddEdit(const QString& text, QPoint pos = {10, 60}) {
    auto* edit = new QLineEdit(text, window_.get());
    edit->setGeometry(QRect(pos, QSize(80, 24)));
    edit->show();
    window_->show();
    return edit;
  }

  std::unique_ptr<QWidget> window_;
};

// --- whole numbers -------------------------------------------------------------------------

struct WholeCase {
  const char* text;
  bool valid;
  const char* shown;  // the field's text afterwards
};

void PrintTo(const WholeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class CheckIntEditTest : public CheckFixture, public ::testing::WithParamInterface<WholeCase> {};

TEST_P(CheckIntEditTest, RewritesWholeNumbersAndKeepsFaults) {
  const WholeCase& c = GetParam();
  QLineEdit* edit = AddEdit(QString::fromUtf8(c.text));
  EXPECT_EQ(CheckIntEdit(edit), c.valid);
  EXPECT_EQ(edit->text(), QString::fromUtf8(c.shown)) << "a number is shown plainly, a fault as typed";
  if (c.valid) {
    EXPECT_EQ(PopUpWindow(), nullptr) << "a valid entry shows no notice";
  } else {
    ASSERT_NE(PopUpWindow(), nullptr) << "a fault is flagged with a notice";
    EXPECT_EQ(PopUpWindow()->Text(), kNotWhole);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckIntEditTest,
    ::testing::Values(
        // Leading zeros go.
        WholeCase{"007", true, "7"},
        // A plus sign goes.
        WholeCase{"+5", true, "5"},
        // Leading spaces are skipped.
        WholeCase{" 12", true, "12"},
        // The lowest 32-bit number stays as it is.
        WholeCase{"-2147483648", true, "-2147483648"},
        // Hexadecimal after a dollar sign.
        WholeCase{"$1F", true, "31"},
        // A trailing space is a fault.
        WholeCase{"12 ", false, "12 "},
        // An empty field is a fault.
        WholeCase{"", false, ""},
        // One past the 32-bit range is a fault.
        WholeCase{"2147483648", false, "2147483648"},
        // A decimal number is not a whole one.
        WholeCase{"1,5", false, "1,5"}));

// --- decimal numbers -----------------------------------------------------------------------

struct DecimalCase {
  char separator;
  const char* text;
  bool valid;
  const char* shown;
};

void PrintTo(const DecimalCase& c, std::ostream* os) { *os << '\'' << c.separator << "' \"" << c.text << '"'; }

class CheckFloatEditTest : public CheckFixture, public ::testing::WithParamInterface<DecimalCase> {};

TEST_P(CheckFloatEditTest, FollowsTheLocaleSeparator) {
  const DecimalCase& c = GetParam();
  QLocale::setDefault(LocaleWith(c.separator));
  ASSERT_EQ(LocaleDecimalSeparator(), c.separator);
  QLineEdit* edit = AddEdit(QString::fromUtf8(c.text));
  EXPECT_EQ(CheckFloatEdit(edit), c.valid);
  EXPECT_EQ(edit->text(), QString::fromUtf8(c.shown))
      << "a number is shown in general form, a fault with its separators replaced";
  if (!c.valid) {
    ASSERT_NE(PopUpWindow(), nullptr);
    EXPECT_EQ(PopUpWindow()->Text(), kNotDecimal);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckFloatEditTest,
    ::testing::Values(
        // A point is accepted and shown as the locale's comma.
        DecimalCase{',', "1.5", true, "1,5"},
        // Trailing zeros of the fraction go.
        DecimalCase{',', "2,50", true, "2,5"},
        // A separator without fraction goes.
        DecimalCase{',', "3,", true, "3"},
        // A space becomes the separator: "1 000" reads as one.
        DecimalCase{',', "1 000", true, "1"},
        // The exponent letter becomes the separator.
        DecimalCase{',', "1e5", true, "1,5"},
        // A single letter becomes a lone separator, which is zero.
        DecimalCase{',', "ж", true, "0"},
        // Below 0.0001 the general form uses an exponent.
        DecimalCase{',', "0,00005", true, "5E-5"},
        // That exponent form is a fault when checked again: E turns into a separator.
        DecimalCase{',', "5E-5", false, "5,-5"},
        // Letters only: a fault, the field shows the separators.
        DecimalCase{',', "abc", false, ",,,"},
        // Two minus signs are a fault.
        DecimalCase{',', "--5", false, "--5"},
        // An empty field is a fault.
        DecimalCase{',', "", false, ""},
        // With a point as separator a comma is shown as a point.
        DecimalCase{'.', "1,5", true, "1.5"},
        // A negative value keeps its sign.
        DecimalCase{'.', "-0.250", true, "-0.25"}));

// --- flagging ------------------------------------------------------------------------------

using FlagBadInputTest = CheckFixture;

TEST_F(FlagBadInputTest, NoticeAboveTheFieldStaysAndFocusReturns) {
  QLineEdit* other = AddEdit(QStringLiteral("1"), {10, 10});
  QLineEdit* edit = AddEdit(QStringLiteral("x"), {10, 100});
  other->setFocus();
  FlagBadInput(edit, kNotWhole);
  QPointer<TForm1000> notice = PopUpWindow();
  ASSERT_NE(notice, nullptr);
  const QPoint field = edit->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(notice->pos(), QPoint(field.x(), field.y() - 25)) << "the notice stands 25 px above the field";
  EXPECT_EQ(notice->Text(), kNotWhole);
  EXPECT_EQ(notice->Panel1->palette().color(QPalette::Window), TooltipColour());
  EXPECT_TRUE(notice->windowFlags() & Qt::WindowStaysOnTopHint) << "the fault notice is not dismissible";
  EXPECT_TRUE(notice->Timer1->isActive());
  EXPECT_EQ(notice->Timer1->interval(), 3000);
  EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == edit; })) << "the focus goes back to the field";
  ASSERT_FALSE(notice.isNull());
  Click(notice->Label1);
  EXPECT_EQ(PopUpWindow(), notice) << "neither the focus change nor a click removes the fault notice";
}

TEST_F(FlagBadInputTest, FieldAtTheScreenTopGetsItsNoticeBelow) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  window_->move(screen.left() + 100, screen.top());
  QLineEdit* edit = AddEdit(QStringLiteral("x"), {10, 5});
  FlagBadInput(edit, kNotWhole);
  ASSERT_NE(PopUpWindow(), nullptr);
  const QRect field(edit->mapToGlobal(QPoint(0, 0)), edit->size());
  ASSERT_LT(field.top() - 25, 0);
  EXPECT_TRUE(PopUpWindow()->isVisible());
  EXPECT_EQ(PopUpWindow()->x(), field.left());
  EXPECT_GT(PopUpWindow()->y(), field.bottom()) << "a notice that cannot stand above the field stands below it";
  EXPECT_LT(PopUpWindow()->y(), field.bottom() + 10) << "and close to it";
}

// Records, at every paint of the field, whether it was painted red.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(QWidget* target) { target->installEventFilter(this); }
  std::vector<bool> redPaints;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      const auto* widget = static_cast<QWidget*>(watched);
      redPaints.push_back(widget->styleSheet().contains(QLatin1String("rgb(255, 0, 0)")));
    }
    return false;
  }
};

TEST_F(FlagBadInputTest, FlashesRedFiveTimesPaintedAtOnce) {
  QLineEdit* edit = AddEdit(QStringLiteral("x"));
  ASSERT_TRUE(WaitUntil([&] { return edit->isVisible(); }));
  QCoreApplication::processEvents();
  PaintRecorder recorder(edit);
  FlagBadInput(edit, kNotWhole);
  const std::vector<bool> expected{true, false, true, false, true, false, true, false, true, false};
  ASSERT_GE(recorder.redPaints.size(), expected.size());
  EXPECT_EQ(std::vector<bool>(recorder.redPaints.begin(), recorder.redPaints.begin() + expected.size()), expected)
      << "every colour change is painted before the pause that follows it";
}

// How a field may already be coloured before it is flagged.
enum class OwnColour { kNone, kPalette, kStyleSheet };

void PrintTo(OwnColour colour, std::ostream* os) {
  *os << (colour == OwnColour::kNone ? "none" : colour == OwnColour::kPalette ? "palette" : "style sheet");
}

class FlashRestoresColourTest : public CheckFixture, public ::testing::WithParamInterface<OwnColour> {};

TEST_P(FlashRestoresColourTest, FieldKeepsItsOwnColour) {
  QLineEdit* edit = AddEdit(QStringLiteral("x"));
  switch (GetParam()) {
    case OwnColour::kNone:
      break;
    case OwnColour::kPalette: {
      QPalette palette = edit->palette();
      palette.setColor(QPalette::Base, kLightRed);
      edit->setPalette(palette);
      break;
    }
    case OwnColour::kStyleSheet:
      edit->setStyleSheet(QStringLiteral("background-color: rgb(255, 128, 128);"));
      break;
  }
  const QString styleBefore = edit->styleSheet();
  const QColor baseBefore = edit->palette().color(QPalette::Base);
  const bool ownPaletteBefore = edit->testAttribute(Qt::WA_SetPalette);
  const QImage lookBefore = edit->grab().toImage();

  FlagBadInput(edit, kNotWhole);

  EXPECT_EQ(edit->styleSheet(), styleBefore);
  EXPECT_EQ(edit->palette().color(QPalette::Base), baseBefore) << "the field's colour comes back exactly";
  EXPECT_EQ(edit->testAttribute(Qt::WA_SetPalette), ownPaletteBefore);
  EXPECT_TRUE(edit->grab().toImage() == lookBefore) << "the field looks as it did before the flashing";
}

INSTANTIATE_TEST_SUITE_P(Colours, FlashRestoresColourTest,
                         ::testing::Values(OwnColour::kNone, OwnColour::kPalette, OwnColour::kStyleSheet));

TEST_F(FlagBadInputTest, SecondFaultMovesTheNoticeAndTakesTheFocus) {
  QLineEdit* from = AddEdit(QStringLiteral("От"), {10, 60});
  QLineEdit* to = AddEdit(QStringLiteral("до"), {110, 100});
  EXPECT_FALSE(CheckIntEdit(from));
  TForm1000* notice = PopUpWindow();
  QElapsedTimer secondCheck;
  secondCheck.start();
  EXPECT_FALSE(CheckIntEdit(to));
  const qint64 secondCheckMs = secondCheck.elapsed();
  EXPECT_EQ(PopUpWindow(), notice) << "the single notice is reused";
  const QPoint field = to->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(notice->pos(), QPoint(field.x(), field.y() - 25)) << "the notice moves above the last faulty field";
  // Counted afresh from the second fault; the first countdown would have lost two flashings by now.
  EXPECT_GT(notice->Timer1->remainingTime(), 3000 - secondCheckMs - 300) << "the 3 seconds start over";
  EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == to; })) << "the focus ends in the last faulty field";
}

// --- values of checked entries -------------------------------------------------------------

TEST(EditValueTest, ReadsCheckedEntries) {
  QLineEdit edit;
  edit.setText(QStringLiteral("-2147483648"));
  EXPECT_EQ(EditIntValue(&edit), INT32_MIN);
  QLocale::setDefault(LocaleWith(','));
  edit.setText(QStringLiteral("1,75"));
  EXPECT_EQ(EditFloatValue(&edit), 1.75L);
  edit.setText(QStringLiteral("5E-5"));
  EXPECT_NEAR(static_cast<double>(EditFloatValue(&edit)), 5e-5, 1e-18) << "the exponent form of a check is readable";
  edit.setText(QStringLiteral("-1,5E20"));
  EXPECT_NEAR(static_cast<double>(EditFloatValue(&edit)), -1.5e20, 1e5);
  QLocale::setDefault(LocaleWith('.'));
  edit.setText(QStringLiteral("0.5"));
  EXPECT_EQ(EditFloatValue(&edit), 0.5L);
  QLocale::setDefault(QLocale::system());
}

TEST(EditValueTest, UncheckedTextThrowsWithARussianMessage) {
  QLineEdit edit;
  QLocale::setDefault(LocaleWith(','));
  for (const char* text : {"abc", "", "1,5,", "1.5", "E5", "inf", "nan", "1E"}) {
    edit.setText(QString::fromUtf8(text));
    EXPECT_THROW(EditFloatValue(&edit), std::invalid_argument) << "not a decimal number: " << text;
  }
  for (const char* text : {"abc", "", "1,5", "2147483648"}) {
    edit.setText(QString::fromUtf8(text));
    EXPECT_THROW(EditIntValue(&edit), std::invalid_argument) << "not a whole number: " << text;
  }
  edit.setText(QStringLiteral("abc"));
  try {
    EditIntValue(&edit);
    ADD_FAILURE() << "an unchecked entry must not read as a number";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("'abc' не является целым числом."))
        << "the message names the text in Russian";
  }
  QLocale::setDefault(QLocale::system());
}

}  // namespace
