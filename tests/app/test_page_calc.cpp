// The filament calculator page: the three buttons with their checks, results and failures.
#include <QLineEdit>
#include <QPushButton>
#include <stdexcept>

#include "app/pages/calc_page.h"
#include "app_fixture.h"

namespace {

// Fills the filament calculator's fields as text, clicks a button or calls its handler, and
// compares the text left in the result field. Two tables feed parameterised tests, one for
// computed values and one for zero divisors, and PageCalcTest gives them a shared way to fill and
// read the fields. Two further tests pin where the field checks stop and that the length must fit
// 32 bits. Rows name buttons and fields by widget name, so renaming a widget in the window means
// changing the rows too.
struct CalcRow {
  const char* button;
  const char* diameter;
  const char* length;
  const char* density;
  const char* mass;
  const char* resultField;
  const char* result;
};

void PrintTo(const CalcRow& row, std::ostream* os) { *os << row.button << " -> " << row.result; }

class PageCalcTest : public AppFixture {
 protected:
  // Writes all four fields, including the one about to be computed, so no text from the window's
  // start state enters a calculation.
  void Enter(const char* diameter, const char* length, const char* density, const char* mass) {
    Find<QLineEdit>("TDBEditFilamentDiametr")->setText(QString::fromUtf8(diameter));
    Find<QLineEdit>("TDBEditFilamentLength")->setText(QString::fromUtf8(length));
    Find<QLineEdit>("TDBEditFilamentDensity")->setText(QString::fromUtf8(density));
    Find<QLineEdit>("TDBEditFilamentMass")->setText(QString::fromUtf8(mass));
  }
  QString Text(const char* field) { return Find<QLineEdit>(field)->text(); }
};

class CalcExampleTest : public PageCalcTest, public ::testing::WithParamInterface<CalcRow> {};

TEST_P(CalcExampleTest, ComputesTheMissingQuantity) {
  const CalcRow& row = GetParam();
  Enter(row.diameter, row.length, row.density, row.mass);
  Find<QPushButton>(row.button)->click();
  EXPECT_EQ(Text(row.resultField), QString::fromUtf8(row.result))
      << "mass and density show two decimals with a point, the length a whole number";
}

// A 1.75 mm circle has an area of about 2.405 mm², so 1000 mm hold 2.405 cm³ and weigh 2.98 g. The
// negative row tells cutting from rounding: -0.0095 g gives about -3.19 mm, adding 0.5 makes
// -2.69, and cutting writes -2 where rounding to the nearest would write -3.
INSTANTIATE_TEST_SUITE_P(Examples, CalcExampleTest, ::testing::Values(
    // 1000 mm of 1.75 mm filament at 1.24 g/cm3 weighs 2.98 g
    CalcRow{"ButtonFilamentMassCalculate", "1.75", "1000", "1.24", "0", "TDBEditFilamentMass", "2.98"},
    // 1 g of it is 335 mm long
    CalcRow{"ButtonFilamentLengthCalculate", "1.75", "0", "1.24", "1", "TDBEditFilamentLength", "335"},
    // 330 mm weighing 1 g means 1.26 g/cm3
    CalcRow{"ButtonFilamentDensityCalculate", "1.75", "330", "0", "1", "TDBEditFilamentDensity", "1.26"},
    // the diameter may be typed with a comma
    CalcRow{"ButtonFilamentMassCalculate", "1,75", "1000", "1,24", "0", "TDBEditFilamentMass", "2.98"},
    // every field at its initial 0: the mass is 0
    CalcRow{"ButtonFilamentMassCalculate", "0", "0", "0", "0", "TDBEditFilamentMass", "0"},
    // a negative length is cut toward zero after adding 0.5
    CalcRow{"ButtonFilamentLengthCalculate", "1.75", "0", "1.24", "-0.0095", "TDBEditFilamentLength", "-2"}));

struct ZeroDivisorRow {
  // Called directly instead of through the button, so the exception reaches the test without
  // passing through Qt's signal delivery.
  void (TCalcPage::*handler)();
  const char* diameter;
  const char* length;
  const char* density;
  const char* resultField;
};

void PrintTo(const ZeroDivisorRow& row, std::ostream* os) { *os << row.resultField << " from " << row.diameter; }

class CalcZeroDivisorTest : public PageCalcTest, public ::testing::WithParamInterface<ZeroDivisorRow> {};

TEST_P(CalcZeroDivisorTest, FailsToTheErrorReportAndWritesNothing) {
  const ZeroDivisorRow& row = GetParam();
  Enter(row.diameter, row.length, row.density, "1");
  // Set after Enter, so it replaces the value entered there; a handler that wrote anything before
  // throwing would overwrite the 7.
  Find<QLineEdit>(row.resultField)->setText(QStringLiteral("7"));
  EXPECT_THROW((Form().CalcPage->*row.handler)(), std::domain_error)
      << "a zero divisor ends the action in the top-level error report";
  EXPECT_EQ(Text(row.resultField), QStringLiteral("7")) << "the result field keeps its text";
}

INSTANTIATE_TEST_SUITE_P(Divisors, CalcZeroDivisorTest, ::testing::Values(
    // density from a length of 0
    ZeroDivisorRow{&TCalcPage::ButtonFilamentDensityCalculateClick, "1.75", "0", "1.24", "TDBEditFilamentDensity"},
    // density from a diameter of 0
    ZeroDivisorRow{&TCalcPage::ButtonFilamentDensityCalculateClick, "0", "330", "1.24", "TDBEditFilamentDensity"},
    // length from a density of 0
    ZeroDivisorRow{&TCalcPage::ButtonFilamentLengthCalculateClick, "1.75", "330", "0", "TDBEditFilamentLength"},
    // length from a diameter of 0
    ZeroDivisorRow{&TCalcPage::ButtonFilamentLengthCalculateClick, "0", "330", "1.24", "TDBEditFilamentLength"}));

TEST_F(PageCalcTest, ChecksStopAtTheFirstFaultyField) {
  Enter("abc", "x", "1.24", "5");
  Find<QPushButton>("ButtonFilamentMassCalculate")->click();
  EXPECT_EQ(Form().focusWidget(), Find("TDBEditFilamentDiametr")) << "the first faulty field is flagged";
  EXPECT_EQ(Text("TDBEditFilamentLength"), QStringLiteral("x")) << "fields after the fault are not checked";
  EXPECT_EQ(Text("TDBEditFilamentMass"), QStringLiteral("5")) << "nothing is computed";
}

TEST_F(PageCalcTest, LengthIsCheckedAsA32BitWholeNumber) {
  // 1 kg of thin, light filament is longer than 2147483647 mm.
  Enter("0.01", "0", "0.001", "1000");
  // 1000 g at 0.001 g/cm³ is 1e9 mm³; over a cross-section of about 7.85e-5 mm² that makes roughly
  // 1.27e13 mm.
  Find<QPushButton>("ButtonFilamentLengthCalculate")->click();
  const QString length = Text("TDBEditFilamentLength");
  EXPECT_GT(length.toLongLong(), 2147483647LL) << "a long result is written in full";
  Find<QPushButton>("ButtonFilamentMassCalculate")->click();
  EXPECT_EQ(Text("TDBEditFilamentMass"), QStringLiteral("1000")) << "the next mass computation rejects the length";
  // The focus is what proves the rejection: computing the mass back from this length would land on
  // about 1000 g as well.
  EXPECT_EQ(Form().focusWidget(), Find("TDBEditFilamentLength"));
}

}  // namespace
