// The form of a printer profile; see profile_dialog.h.
#include "app/panels/profile_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "gcode/gcode.h"
#include "ui/checks.h"
#include "ui/named_widget.h"

namespace {

// Builds the form that edits one printer profile and turns its entries back into a profile. The
// constructor copies the given profile, recognises its bed outline as a rectangle, a circle or
// another polygon, and fills the widgets. After that Edited() is where entries become values:
// ShowFault() calls it to set the fault text and the OK button, and accept() relies on that text
// before it closes the dialog. The number fields are driven by a table of member pointers that the
// constructor fills and that Edited() and accept() walk.
constexpr int kRoundBedPoints = 72;
// Radii that differ by less than this share of the largest make an outline round.
constexpr double kRoundTolerance = 0.01;
// Edited() reads an entry's text and not the profile's number, so digits past the fourth are lost
// once the form is accepted, even in a field the user did not touch.
constexpr int kShownDecimals = 4;

// The number as the user's locale writes it.
QString NumberText(double value) {
  QString text = QString::fromStdString(FormatGCodeDecimals(value, kShownDecimals));
  return text.replace(QLatin1Char('.'), QLatin1Char(LocaleDecimalSeparator()));
}

// An axis-parallel rectangle: four corners, two distinct X and two distinct Y.
bool IsRectangle(const std::vector<TBedPoint>& outline) {
  if (outline.size() != 4) return false;
  const TBedBox box = BedBox(outline);
  for (const TBedPoint& p : outline) {
    // The comparison is exact: a corner at X 0.001 where the others have 0 makes the outline a
    // polygon.
    if ((p.x != box.minX && p.x != box.maxX) || (p.y != box.minY && p.y != box.maxY)) return false;
  }
  return box.maxX > box.minX && box.maxY > box.minY;
}

// A circle round 0,0: every point at the same distance from the origin.
bool IsCircle(const std::vector<TBedPoint>& outline) {
  // The corners of a square centred on 0,0 all lie equally far from it (176.8 mm for 250 × 250),
  // so without this limit such a bed would pass as round.
  if (outline.size() <= 4) return false;
  double least = HUGE_VAL;
  double most = 0;
  for (const TBedPoint& p : outline) {
    const double r = std::hypot(p.x, p.y);
    least = std::min(least, r);
    most = std::max(most, r);
  }
  // The first test rules out an outline whose points all lie on the origin. With a largest radius
  // of 125 the spread may be 1.25: radii from 124 to 125 pass, from 123 to 125 do not.
  return most > 0 && most - least <= kRoundTolerance * most;
}

std::vector<TBedPoint> Rectangle(double minX, double maxX, double minY, double maxY) {
  return {{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}};
}

// The G-code box's text with "\n" line ends and no trailing blank lines.
std::string GcodeText(const QPlainTextEdit* box) {
  // trimmed() strips white space from both ends, so a box that holds only blanks gives an empty
  // string, the case its placeholder text describes.
  return box->toPlainText().trimmed().toStdString();
}

}  // namespace

// The points are 5° apart (360 / 72), starting on the positive X axis. As 72 is divisible by four,
// points also fall on the axes at 90°, 180° and 270°, so the outline is as wide as the diameter:
// 250 gives X from -125 to 125, and the constructor shows 250 again when the profile is reopened.
std::vector<TBedPoint> RoundBedOutline(double diameterMm) {
  std::vector<TBedPoint> outline;
  for (int i = 0; i < kRoundBedPoints; ++i) {
    const double angle = 2 * std::numbers::pi * i / kRoundBedPoints;
    outline.push_back({diameterMm / 2 * std::cos(angle), diameterMm / 2 * std::sin(angle)});
  }
  return outline;
}

// The widgets belong to Qt parents, which delete them, so the class can hold plain pointers. The
// signals are connected last, once the widgets that Edited() reads have been created and filled.
TProfileDialog::TProfileDialog(QWidget* parent, const TPrintProfile& profile)
    : QDialog(parent), original_(profile) {
  setObjectName(QStringLiteral("DialogPrintProfile"));
  setWindowTitle(QStringLiteral("Профиль принтера"));
  auto* layout = new QVBoxLayout(this);

  auto* nameRow = new QFormLayout;
  name_ = Named(new QLineEdit(QString::fromStdString(profile.name), this), QStringLiteral("EditProfileName"),
                QStringLiteral("Название"));
  nameRow->addRow(QStringLiteral("Название"), name_);
  layout->addLayout(nameRow);

  auto* bed = Named(new QGroupBox(QStringLiteral("Стол"), this), QStringLiteral("GroupBoxProfileBed"),
                    QStringLiteral("Стол"));
  auto* bedGrid = new QGridLayout(bed);
  // The box fills both the four limits and the diameter, whatever the outline is, so a user who
  // switches to another shape starts from the old extent.
  const TBedBox box = BedBox(profile.bedShape);
  rectangle_ = Named(new QRadioButton(QStringLiteral("Прямоугольный"), bed), QStringLiteral("RadioProfileBedRectangle"),
                     QStringLiteral("Прямоугольный"));
  round_ = Named(new QRadioButton(QStringLiteral("Круглый, диаметр, мм"), bed), QStringLiteral("RadioProfileBedRound"),
                 QStringLiteral("Круглый, диаметр, мм"));
  const QString polygonText = QStringLiteral("Многоугольник из %1 точек").arg(profile.bedShape.size());
  polygon_ = Named(new QRadioButton(polygonText, bed), QStringLiteral("RadioProfileBedPolygon"), polygonText);
  auto bedEdit = [bed](const char* objectName, const QString& caption, double value) {
    return Named(new QLineEdit(NumberText(value), bed), QString::fromLatin1(objectName), caption);
  };
  minX_ = bedEdit("EditProfileBedMinX", QStringLiteral("X от, мм"), box.minX);
  maxX_ = bedEdit("EditProfileBedMaxX", QStringLiteral("X до, мм"), box.maxX);
  minY_ = bedEdit("EditProfileBedMinY", QStringLiteral("Y от, мм"), box.minY);
  maxY_ = bedEdit("EditProfileBedMaxY", QStringLiteral("Y до, мм"), box.maxY);
  diameter_ = bedEdit("EditProfileBedDiameter", QStringLiteral("Диаметр стола, мм"), box.maxX - box.minX);
  bedGrid->addWidget(rectangle_, 0, 0);
  // Labels and entries alternate from column 1 to column 8. The diameter needs no label, as its
  // radio button names it, and sits in column 2 under the first entry.
  int column = 1;
  for (QLineEdit* edit : {minX_, maxX_, minY_, maxY_}) {
    bedGrid->addWidget(new QLabel(edit->accessibleName(), bed), 0, column++);
    bedGrid->addWidget(edit, 0, column++);
  }
  bedGrid->addWidget(round_, 1, 0);
  bedGrid->addWidget(diameter_, 1, 2);
  bedGrid->addWidget(polygon_, 2, 0, 1, 3);
  const bool circle = IsCircle(profile.bedShape);
  const bool rectangle = IsRectangle(profile.bedShape);
  // The polygon choice is offered only when the outline is neither shape, because ticking it keeps
  // the original points. The next statement tries the circle first, then the rectangle, which also
  // stands for an empty outline, then the polygon.
  polygon_->setVisible(!circle && !rectangle);
  (circle ? round_ : rectangle || profile.bedShape.empty() ? rectangle_ : polygon_)->setChecked(true);
  layout->addWidget(bed);

  auto* fields = new QHBoxLayout;
  auto* left = new QFormLayout;
  auto* right = new QFormLayout;
  fields->addLayout(left);
  fields->addLayout(right);
  layout->addLayout(fields);
  struct Row {
    QFormLayout* form;
    double TPrintProfile::*field;
    const char* objectName;
    QString caption;
  };
  // A number field added here is shown, read by Edited() and checked by accept() without further
  // code. The order of the rows is also the order in which accept() looks for a wrong entry.
  const Row rows[] = {
      {left, &TPrintProfile::maxPrintHeightMm, "EditProfileMaxHeight", QStringLiteral("Высота печати, мм")},
      {left, &TPrintProfile::nozzleDiameterMm, "EditProfileNozzle", QStringLiteral("Диаметр сопла, мм")},
      {left, &TPrintProfile::filamentDiameterMm, "EditProfileFilament", QStringLiteral("Диаметр прутка, мм")},
      {left, &TPrintProfile::filamentDensityGCm3, "EditProfileDensity", QStringLiteral("Плотность прутка, г/см³")},
      {left, &TPrintProfile::temperatureC, "EditProfileTemperature", QStringLiteral("Температура сопла, °C")},
      {left, &TPrintProfile::firstLayerTemperatureC, "EditProfileFirstLayerTemperature",
       QStringLiteral("Сопло на первом слое, °C")},
      {left, &TPrintProfile::bedTemperatureC, "EditProfileBedTemperature", QStringLiteral("Температура стола, °C")},
      {left, &TPrintProfile::firstLayerBedTemperatureC, "EditProfileFirstLayerBedTemperature",
       QStringLiteral("Стол на первом слое, °C")},
      {left, &TPrintProfile::flowRatio, "EditProfileFlowRatio", QStringLiteral("Коэффициент потока")},
      {left, &TPrintProfile::maxVolumetricSpeedMm3S, "EditProfileMaxVolumetricSpeed",
       QStringLiteral("Наибольший расход, мм³/с (0 — без предела)")},
      {right, &TPrintProfile::retractLengthMm, "EditProfileRetractLength", QStringLiteral("Длина отката, мм")},
      {right, &TPrintProfile::retractSpeedMmS, "EditProfileRetractSpeed", QStringLiteral("Скорость отката, мм/с")},
      {right, &TPrintProfile::travelSpeedMmS, "EditProfileTravelSpeed", QStringLiteral("Скорость перемещений, мм/с")},
      {right, &TPrintProfile::printSpeedMmS, "EditProfilePrintSpeed",
       QStringLiteral("Скорость печати (внешний периметр), мм/с")},
      {right, &TPrintProfile::firstLayerSpeedMmS, "EditProfileFirstLayerSpeed",
       QStringLiteral("Скорость первого слоя, мм/с")},
      {right, &TPrintProfile::printAccelerationMmS2, "EditProfileAcceleration",
       QStringLiteral("Ускорение печати, мм/с² (0 — как в прошивке)")},
      {right, &TPrintProfile::layerHeightMm, "EditProfileLayerHeight", QStringLiteral("Высота слоя, мм")},
      {right, &TPrintProfile::firstLayerHeightMm, "EditProfileFirstLayerHeight",
       QStringLiteral("Высота первого слоя, мм")},
      {right, &TPrintProfile::fanPercent, "EditProfileFan", QStringLiteral("Обдув, %")},
  };
  for (const Row& row : rows) {
    QLineEdit* edit = AddNumber(this, row.objectName, row.caption, profile.*row.field);
    row.form->addRow(row.caption, edit);
    numbers_.push_back({row.field, edit});
  }
  firmwareRetraction_ = Named(new QCheckBox(QStringLiteral("Откат прошивкой (G10/G11, длина — M207)"), this),
                              QStringLiteral("CheckBoxProfileFirmwareRetraction"),
                              QStringLiteral("Откат прошивкой (G10/G11, длина — M207)"));
  firmwareRetraction_->setChecked(profile.firmwareRetraction);
  right->addRow(firmwareRetraction_);

  auto* gcode = new QGridLayout;
  startGcode_ = Named(new QPlainTextEdit(QString::fromStdString(profile.startGcode), this),
                      QStringLiteral("MemoProfileStartGcode"), QStringLiteral("Начальный G-код"));
  endGcode_ = Named(new QPlainTextEdit(QString::fromStdString(profile.endGcode), this),
                    QStringLiteral("MemoProfileEndGcode"), QStringLiteral("Конечный G-код"));
  for (QPlainTextEdit* box : {startGcode_, endGcode_}) {
    box->setPlaceholderText(QStringLiteral("Пусто — свой G-код printcal"));
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
  }
  gcode->addWidget(new QLabel(startGcode_->accessibleName(), this), 0, 0);
  gcode->addWidget(new QLabel(endGcode_->accessibleName(), this), 0, 1);
  gcode->addWidget(startGcode_, 1, 0);
  gcode->addWidget(endGcode_, 1, 1);
  layout->addLayout(gcode);

  fault_ = Named(new QLabel(this), QStringLiteral("LabelProfileFault"), QStringLiteral("Ошибка профиля"));
  fault_->setWordWrap(true);
  fault_->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
  layout->addWidget(fault_);
  buttons_ = Named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this),
                   QStringLiteral("ButtonBoxProfile"), QStringLiteral("Кнопки"));
  buttons_->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ButtonProfileOk"));
  buttons_->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("ButtonProfileCancel"));
  layout->addWidget(buttons_);
  connect(buttons_, &QDialogButtonBox::accepted, this, &TProfileDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &TProfileDialog::reject);

  // findChildren searches at all depths, so it also finds the bed's entries inside the group box.
  // The G-code boxes and the check box are not connected; accept() runs ShowFault() again and so
  // takes them in.
  for (QLineEdit* edit : findChildren<QLineEdit*>()) connect(edit, &QLineEdit::textChanged, this, &TProfileDialog::ShowFault);
  for (QRadioButton* radio : {rectangle_, round_, polygon_}) connect(radio, &QRadioButton::toggled, this, &TProfileDialog::ShowFault);
  ShowFault();
}

QLineEdit* TProfileDialog::AddNumber(QWidget* parent, const char* objectName, const QString& caption, double value) {
  return Named(new QLineEdit(NumberText(value), parent), QString::fromLatin1(objectName), caption);
}

// Starts from the original, so whatever the form does not show is carried over, and so is the bed
// while the polygon is ticked. Only the entries of the ticked bed shape are read: a diameter that
// is no number does not matter while the rectangle is chosen.
std::optional<TPrintProfile> TProfileDialog::Edited() const {
  TPrintProfile profile = original_;
  auto number = [](const QLineEdit* edit) { return static_cast<double>(EditFloatValue(edit)); };
  try {
    for (const NumberField& n : numbers_) profile.*n.field = number(n.edit);
    if (rectangle_->isChecked()) {
      profile.bedShape = Rectangle(number(minX_), number(maxX_), number(minY_), number(maxY_));
    } else if (round_->isChecked()) {
      // The outline is built anew from the diameter, so an imported circle of 100 points comes out
      // with 72.
      profile.bedShape = RoundBedOutline(number(diameter_));
    }
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
  profile.name = name_->text().trimmed().toStdString();
  profile.firmwareRetraction = firmwareRetraction_->isChecked();
  profile.startGcode = GcodeText(startGcode_);
  profile.endGcode = GcodeText(endGcode_);
  return profile;
}

// The checks go from unreadable entries through the empty name to PrintProfileFault(), and only
// the first fault found is shown. An empty text means no fault, and accept() depends on that.
void TProfileDialog::ShowFault() {
  QString fault;
  const std::optional<TPrintProfile> profile = Edited();
  if (!profile) {
    fault = QStringLiteral("Не все поля — числа.");
  } else if (profile->name.empty()) {
    fault = QStringLiteral("Введите название принтера.");
  } else {
    fault = QString::fromStdString(PrintProfileFault(*profile));
  }
  fault_->setText(fault);
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(fault.isEmpty());
}

// A failed check returns without calling the base class, which is what leaves the dialog open. The
// first wrong entry ends the attempt, so the user is told of one at a time.
void TProfileDialog::accept() {
  // Each entry is checked as the program's entries are: a wrong one is flagged and keeps the form open.
  for (const NumberField& n : numbers_) {
    if (!CheckFloatEdit(n.edit)) return;
  }
  // This mirrors the choice of entries in Edited(), so a new bed shape has to be added in both
  // places. With the polygon ticked there is nothing to check.
  const std::vector<QLineEdit*> bedEdits =
      rectangle_->isChecked() ? std::vector<QLineEdit*>{minX_, maxX_, minY_, maxY_}
      : round_->isChecked()   ? std::vector<QLineEdit*>{diameter_}
                              : std::vector<QLineEdit*>{};
  for (QLineEdit* edit : bedEdits) {
    if (!CheckFloatEdit(edit)) return;
  }
  ShowFault();
  if (!fault_->text().isEmpty()) return;
  QDialog::accept();
}
