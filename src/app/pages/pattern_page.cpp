/*
 * Turns a chosen test and its range into a calibration print, streams it to the printer and helps
 * the user keep the result. Edits of the choices run MakeFromPage, which fills made_ and madeFor_
 * together or leaves both empty with a refusal; saving, printing and choosing start from made_.
 * PrintPattern reads the firmware facts into before_, writes the file and calls PrintFile, which
 * owns the job and follows it. Once the job stops, PrintEnded restores the firmware settings from
 * before_, and after a first layer OfferZOffset turns the summed babysteps into an offset for
 * WriteZOffset to send.
 */
#include "app/pages/pattern_page.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <string>

#include "app/pages/tower_page.h"
#include "app/panels/print_panel.h"
#include "app/panels/profile_panel.h"
#include "app/panels/tower_choice_panel.h"
#include "app/pictures/pattern_preview.h"
#include "app/printer/pattern_firmware.h"
#include "gcode/gcode.h"
#include "link/connect.h"
#include "link/long_run.h"
#include "link/print_job.h"
#include "link/reply_watch.h"
#include "pattern/pattern_lookup.h"
#include "ui/named_widget.h"
#include "ui/notice.h"
#include "ui_form1.h"

std::function<QString(QWidget*, const QString&)> PatternChooseSaveFile = [](QWidget* parent,
                                                                            const QString& suggested) {
  return QFileDialog::getSaveFileName(parent, QStringLiteral("Сохранить G-код"), suggested,
                                      QStringLiteral("Файлы gcode (*.gcode);;Все файлы (*)"));
};

namespace {

const QString kOffline = QStringLiteral("Подключитесь к принтеру.");
const QColor kFaultText{200, 0, 0};

// The page's rows, top to bottom; the picture takes what the others leave.
const QRect kProfileGeometry{8, 0, 697, 28};
// The rows are fixed pixels: the picture ends at y 360, the action row starts at 364, the print
// panel covers 394 to 520 and the choice 522 to 654. Making one taller means moving those below
// it.
const QRect kPreviewGeometry{8, 80, 697, 280};
constexpr int kActionRowY = 364;
const QRect kPrintPanelGeometry{8, 394, 697, 126};
const QRect kChoiceGeometry{8, 522, 697, 132};

// The sign is the direction, negative towards the bed. Keep these whole hundredths: the captions,
// the object names and the M290 command all carry two decimals, so a finer step would be rounded
// in each.
constexpr double kBabysteps[] = {-0.05, -0.01, 0.01, 0.05};
// Answers to the probe offset's query and to its storing.
constexpr unsigned kReplyMs = 2000;

// Writes the print's G-code to `path`; a failure is told in a notice.
bool WriteGCodeFile(const QString& path, const std::string& gcode) {
  QFile file(path);
  // The data is buffered by write(), so a full disk may show only at flush(); without it a
  // truncated file could go on to be printed. Opening without text mode keeps the line ends
  // exactly as generated.
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(gcode.data(), static_cast<qint64>(gcode.size())) != static_cast<qint64>(gcode.size()) ||
      !file.flush()) {
    ShowNotice(QStringLiteral("Ошибка записи в файл ") + path, true, kLightRed);
    return false;
  }
  return true;
}

QString Number(double value, int decimals) {
  return QString::fromStdString(FormatGCodeDecimals(value, decimals));
}

// A number typed with a point or the locale's comma; none for anything else.
std::optional<double> EntryNumber(const QLineEdit* edit) {
  bool ok = false;
  const double value = edit->text().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Only the plus has to be added, since the number brings its own minus: 0.05 reads "+0.05 мм",
// -0.05 reads "-0.05 мм", and zero has no sign.
QString SignedMm(double mm) {
  return (mm > 0 ? QStringLiteral("+") : QString()) + Number(mm, 2) + QStringLiteral(" мм");
}

// The setting a print's best item is kept as, with what the user reads for it.
struct TKeptSetting {
  // Both pointers refer to string literals, so the struct can be copied and kept without owning
  // anything.
  const char* name;
  const char* caption;
};

// An empty name means that the kind keeps nothing, which PatternChoiceLevels tests for. Retraction
// has two possible names under one caption, because firmware retraction is kept as a different
// setting from a slicer-side length.
TKeptSetting KeptSetting(PatternKind kind, const TPrintProfile& profile) {
  switch (kind) {
    case PatternKind::kPaLine:
    case PatternKind::kPaPattern:
      return {"pressure-advance", "Linear advance"};
    case PatternKind::kFlow:
      return {"flow-ratio", "Коэффициент потока"};
    case PatternKind::kMaxFlow:
      return {"max-volumetric-speed", "Объёмная скорость"};
    case PatternKind::kRetraction:
      return {profile.firmwareRetraction ? "retraction" : "retraction-length", "Длина отката"};
    case PatternKind::kTemperature:
      return {"temperature", "Температура"};
    case PatternKind::kFirstLayer:
      break;
  }
  return {"", ""};
}

// The print panel and the level choice stand on the tower page too: here their controls' names
// carry the page's prefix, so that every name stays unique in the window.
void PrefixNames(QWidget* panel) {
  // findChildren goes through all depths but leaves out the panel itself, so it is appended. Call
  // this once per panel, after its controls exist: a second call would prefix the names twice, and
  // controls added later would go without.
  const QString prefix = QStringLiteral("Pattern");
  QList<QObject*> named = panel->findChildren<QObject*>();
  named << panel;
  for (QObject* object : named) {
    if (!object->objectName().isEmpty()) object->setObjectName(prefix + object->objectName());
  }
}

}  // namespace

TTowerLevels PatternChoiceLevels(const Pattern& pattern, const TPrintProfile& profile) {
  const TKeptSetting kept = KeptSetting(pattern.kind, profile);
  if (*kept.name == '\0') return {};
  const PatternKindInfo& info = PatternKindOf(pattern.kind);
  TTowerLevels levels{kept.name, QString::fromUtf8(kept.caption), QString::fromUtf8(info.unit), 0, {}};
  levels.byHeight = info.levels;
  // Values and bands stay in item order, so level number n is item n - 1; the clicks in the
  // picture and the choice by value rely on that. Bands are filled only for level prints and then
  // match the values one to one.
  for (const PatternItem& item : pattern.items) {
    levels.values.push_back(item.value);
    if (info.levels) levels.bands.push_back({item.bottomMm, item.topMm});
  }
  return levels;
}

// The widgets are children of the page and Qt deletes them with it. The profile panel must exist
// before KindChanged runs at the end, because making the print reads the profile from it.
TPatternPage::TPatternPage(Ui::TForm1& ui, const QString& settingsFile)
    : QObject(ui.TabPagePatterns), page_(ui.TabPagePatterns), dataFolder_(QFileInfo(settingsFile).absolutePath()) {
  ProfilePanel = new TProfilePanel(page_, settingsFile);
  ProfilePanel->setGeometry(kProfileGeometry);

  Caption(page_, QStringLiteral("Тест"), {8, 36, 34, 16});
  kind_ = Place(new QComboBox(page_), "ComboBoxPatternKind", {44, 32, 236, 24}, QStringLiteral("Тест"));
  // A row's position in the box is its index in PatternKinds(), and KindChanged and MakeFromPage
  // look the kind up by it, so the box must not be sorted or filtered.
  for (const PatternKindInfo& info : PatternKinds()) kind_->addItem(QString::fromUtf8(info.caption));
  fromLabel_ = Caption(page_, QStringLiteral("от"), {284, 36, 64, 16});
  fromLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  from_ = Place(new QLineEdit(page_), "EditPatternFrom", {352, 32, 56, 24}, QStringLiteral("от"));
  toLabel_ = Caption(page_, QStringLiteral("до"), {414, 36, 22, 16});
  to_ = Place(new QLineEdit(page_), "EditPatternTo", {438, 32, 56, 24}, QStringLiteral("до"));
  stepLabel_ = Caption(page_, QStringLiteral("шаг"), {502, 36, 28, 16});
  step_ = Place(new QLineEdit(page_), "EditPatternStep", {532, 32, 56, 24}, QStringLiteral("шаг"));
  unit_ = Named(Caption(page_, QString(), {596, 36, 110, 16}), QStringLiteral("LabelPatternUnit"),
                QStringLiteral("Единица"));
  info_ = Named(Caption(page_, QString(), {8, 60, 697, 18}), QStringLiteral("LabelPatternInfo"),
                QStringLiteral("Тестовая печать"));

  Preview = Place(new TPatternPreview(page_), "PatternPreview", kPreviewGeometry,
                  QStringLiteral("Вид тестовой печати"));

  save_ = Place(new QPushButton(QStringLiteral("Сохранить G-код…"), page_), "ButtonSavePatternGCode",
                {8, kActionRowY, 140, 25}, QStringLiteral("Сохранить G-код…"));
  Caption(page_, QStringLiteral("Значение образца"), {156, kActionRowY + 4, 108, 16});
  value_ = Place(new QLineEdit(page_), "EditPatternChosenValue", {266, kActionRowY, 60, 24},
                 QStringLiteral("Значение образца"));
  chooseValue_ = Place(new QPushButton(QStringLiteral("Выбрать"), page_), "ButtonChoosePatternValue",
                       {332, kActionRowY, 72, 25}, QStringLiteral("Выбрать"));
  firmware_ = Named(Caption(page_, QString(), {412, kActionRowY - 3, 293, 32}), QStringLiteral("LabelPatternFirmware"),
                    QStringLiteral("Прошивка"));
  firmware_->setWordWrap(true);
  QFont small = firmware_->font();
  small.setPixelSize(11);
  firmware_->setFont(small);

  PrintPanel = new TPrintPanel(page_);
  PrintPanel->setGeometry(kPrintPanelGeometry);
  ChoicePanel = new TTowerChoicePanel(page_, kChoiceGeometry);
  PrefixNames(PrintPanel);
  PrefixNames(ChoicePanel);

  // The first layer keeps nothing in the level choice: its place holds the Z babysteps.
  babystep_ = Named(new QGroupBox(QStringLiteral("Подстройка первого слоя"), page_),
                    QStringLiteral("GroupBoxBabystep"), QStringLiteral("Подстройка первого слоя"));
  babystep_->setGeometry(kChoiceGeometry);
  Caption(babystep_, QStringLiteral("Сопло по Z, мм"), {8, 26, 96, 16});
  int x = 106;
  for (const double mm : kBabysteps) {
    const QString caption = (mm < 0 ? QStringLiteral("−") : QStringLiteral("+")) + Number(std::fabs(mm), 2);
    // The name holds the direction and the hundredths padded to three digits: -0.05 gives
    // "ButtonBabystepDown005" and 0.01 gives "ButtonBabystepUp001". Rounding matters, as 0.05 *
    // 100 need not be exactly 5 in floating point.
    const QString name = QStringLiteral("ButtonBabystep%1%2")
                             .arg(mm < 0 ? QStringLiteral("Down") : QStringLiteral("Up"))
                             .arg(static_cast<int>(std::lround(std::fabs(mm) * 100)), 3, 10, QLatin1Char('0'));
    auto* button = Place(new QPushButton(caption, babystep_), name, {x, 20, 60, 25},
                         QStringLiteral("Сопло по Z %1 мм").arg(caption));
    connect(button, &QPushButton::clicked, this, [this, mm] { Babystep(mm); });
    babystepButtons_.push_back(button);
    x += 64;
  }
  babystepSum_ = Named(Caption(babystep_, QString(), {372, 26, 300, 16}), QStringLiteral("LabelBabystepSum"),
                       QStringLiteral("Сумма подстройки"));
  offset_ = Named(Caption(babystep_, QString(), {8, 52, 518, 44}), QStringLiteral("LabelZOffsetOffer"),
                  QStringLiteral("Смещение Z"));
  offset_->setWordWrap(true);
  offset_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  writeOffset_ = Place(new QPushButton(QStringLiteral("Записать смещение Z"), babystep_), "ButtonWriteZOffset",
                       {534, 52, 155, 25}, QStringLiteral("Записать смещение Z"));
  auto* hint = Caption(babystep_,
                       QStringLiteral("Во время печати нажимайте, пока линии не лягут ровно и плотно: «−» опускает "
                                      "сопло к столу, «+» поднимает."),
                       {8, 98, 681, 30});
  hint->setWordWrap(true);
  hint->setFont(small);

  // Connected only now, because filling the box above already changes its index and the handler
  // touches widgets that did not exist then. The direct KindChanged call below makes up for that
  // missed signal.
  connect(kind_, &QComboBox::currentIndexChanged, this, &TPatternPage::KindChanged);
  for (QLineEdit* edit : {from_, to_, step_}) connect(edit, &QLineEdit::textChanged, this, &TPatternPage::MakeFromPage);
  connect(ProfilePanel, &TProfilePanel::profileChanged, this, &TPatternPage::MakeFromPage);
  connect(save_, &QPushButton::clicked, this, &TPatternPage::SaveGCode);
  connect(chooseValue_, &QPushButton::clicked, this, &TPatternPage::ChooseByValue);
  connect(value_, &QLineEdit::returnPressed, this, &TPatternPage::ChooseByValue);
  connect(writeOffset_, &QPushButton::clicked, this, &TPatternPage::WriteZOffset);
  connect(PrintPanel, &TPrintPanel::printTowerAsked, this, &TPatternPage::PrintPattern);
  // A file picked by the user has no kind, so it skips the firmware check, the item highlighting
  // and the restoring of settings.
  connect(PrintPanel, &TPrintPanel::printFileAsked, this, [this] {
    const QString path = TempColumnChooseFile(page_->window());
    if (!path.isEmpty()) PrintFile(path, std::nullopt);
  });
  // Items count from 0 and levels from 1: a click on item 0 chooses level 1, and the panel's
  // answer with level 1 marks item 0 in the picture.
  connect(Preview, &TPatternPreview::itemClicked, this, [this](int index) { ChoicePanel->ChooseLevelNumber(index + 1); });
  connect(ChoicePanel, &TTowerChoicePanel::levelChosen, this, [this](int level) { Preview->SetChosenItem(level - 1); });
  KindChanged();
  ShowBabystep();
}

TPatternPage::~TPatternPage() {
  // The panel was given a bare pointer to the job, and job_ is destroyed only after this body, so
  // the panel has to let go of it first.
  PrintPanel->SetJob(nullptr);
}

void TPatternPage::KindChanged() {
  // A combo box without a selection reports -1, which would turn into a huge index when cast; the
  // lower bound of 0 falls back to the first kind.
  const PatternKindInfo& info = PatternKinds()[static_cast<size_t>(std::max(0, kind_->currentIndex()))];
  const bool firstLayer = info.kind == PatternKind::kFirstLayer;
  // The range starts again from the kind's own; the print is made once, with all three.
  for (QLineEdit* edit : {from_, to_, step_}) edit->blockSignals(true);
  from_->setText(Number(info.from, info.decimals));
  to_->setText(Number(info.to, info.decimals));
  step_->setText(Number(info.step, info.decimals));
  for (QLineEdit* edit : {from_, to_, step_}) edit->blockSignals(false);
  fromLabel_->setText(firstLayer ? QStringLiteral("сторона") : QStringLiteral("от"));
  from_->setAccessibleName(fromLabel_->text());
  // A first layer has a single size, typed in the "from" field. The hidden entries are still
  // filled, but MakeFromPage does not read them for this kind.
  for (QWidget* widget : std::initializer_list<QWidget*>{toLabel_, to_, stepLabel_, step_}) widget->setVisible(!firstLayer);
  // The flow print's range is the change of the profile's flow ratio, in percent.
  unit_->setText(info.kind == PatternKind::kFlow ? QStringLiteral("% потока") : QString::fromUtf8(info.unit));
  ChoicePanel->setVisible(!firstLayer);
  babystep_->setVisible(firstLayer);
  // The entries' signals were blocked while they were refilled, so nothing else would remake the
  // print for the new kind.
  MakeFromPage();
}

void TPatternPage::MakeFromPage() {
  const PatternKindInfo& info = PatternKinds()[static_cast<size_t>(std::max(0, kind_->currentIndex()))];
  // Dropping the old print first means that a refusal on any path below leaves nothing to save or
  // print that no longer matches the fields.
  made_.reset();
  madeFor_.reset();
  QString refusal;
  const std::optional<double> from = EntryNumber(from_);
  // For the first layer the range collapses to the one size, with the kind's own step, so the text
  // in the hidden fields cannot cause a refusal.
  const std::optional<double> to = info.kind == PatternKind::kFirstLayer ? from : EntryNumber(to_);
  const std::optional<double> step = info.kind == PatternKind::kFirstLayer ? info.step : EntryNumber(step_);
  if (!from || !to || !step) {
    refusal = QStringLiteral("Введите числа в поля диапазона.");
  } else {
    const TPrintProfile profile = ProfilePanel->Profile();
    try {
      // A PatternError leaves made_ empty, and madeFor_ is set only after success. The code that
      // dereferences madeFor_ after testing made_ alone depends on this order.
      made_ = MakePattern(info.kind, profile, PatternRange{*from, *to, *step});
      madeFor_ = profile;
    } catch (const PatternError& e) {
      refusal = QString::fromUtf8(e.what());
    }
  }
  QPalette palette = info_->palette();
  palette.setColor(QPalette::WindowText, refusal.isEmpty() ? page_->palette().color(QPalette::WindowText) : kFaultText);
  info_->setPalette(palette);
  if (!made_) {
    info_->setText(refusal);
    Preview->Clear(refusal);
    ChoicePanel->ShowTower({});
  } else {
    // The count fills %1, then the three-string arg() fills the rest in one pass. Filament is
    // computed in millimetres and shown in metres: 12340 mm reads 12.34.
    info_->setText(QStringLiteral("Образцов: %1 · время ≈ %2 · пруток %3 м, %4 г")
                       .arg(made_->items.size())
                       .arg(FormatDuration(made_->estimatedS), Number(made_->filamentMm / 1000, 2),
                            Number(made_->filamentG, 1)));
    Preview->SetPattern(*made_, madeFor_->bedShape);
    ChoicePanel->ShowTower(PatternChoiceLevels(*made_, *madeFor_));
  }
  PrintPanel->SetTowerReady(made_.has_value());
  save_->setEnabled(made_.has_value());
  // The first layer keeps no setting, so there is no value to look up even when its print was
  // made.
  const bool choosable = made_ && info.kind != PatternKind::kFirstLayer;
  value_->setEnabled(choosable);
  chooseValue_->setEnabled(choosable);
}

void TPatternPage::SaveGCode() {
  if (!made_) return;
  const PatternKindInfo& info = PatternKindOf(made_->kind);
  // The range goes in as typed, so entries 0, 0,1 and 0,01 give a name ending in
  // "_0-0,1-0,01.gcode". The texts still belong to made_, because editing any of them remakes the
  // print.
  const QString suggested = QStringLiteral("%1_%2-%3-%4.gcode")
                                .arg(QString::fromLatin1(info.name), from_->text(), to_->text(), step_->text());
  const QString path = PatternChooseSaveFile(page_->window(), suggested);
  if (path.isEmpty()) return;
  if (!WriteGCodeFile(path, made_->gcode)) return;
  ShowNotice(QStringLiteral("G-код сохранён: ") + path, true, TooltipColour());
}

void TPatternPage::ChooseByValue() {
  if (!made_) return;
  const std::optional<double> value = EntryNumber(value_);
  // Text that is not a number and a number that matches no item both end as -1 and share one
  // notice.
  const int index = value ? PatternItemWithValue(made_->items, *value) : -1;
  if (index < 0) {
    ShowNotice(QStringLiteral("Нет образца со значением «%1».").arg(value_->text()), true, kLightRed);
    return;
  }
  ChoicePanel->ChooseLevelNumber(index + 1);
}

// The label keeps its palette between calls, so the normal case has to put the page's own text
// colour back after a fault.
void TPatternPage::ShowFirmwareLine(const QString& text, bool fault) {
  QPalette palette = firmware_->palette();
  palette.setColor(QPalette::WindowText, fault ? kFaultText : page_->palette().color(QPalette::WindowText));
  firmware_->setPalette(palette);
  firmware_->setText(text);
}

void TPatternPage::PrintPattern() {
  if (!made_) return;
  // These checks come before AskFirmwareFacts because that talks to the printer and must not cut
  // into a running job or another long run.
  if (job_ && job_->Active()) {
    ShowNotice(QString::fromStdString(LongRunBusyText()), true, kLightRed);
    return;
  }
  if (!PrinterOnline) {
    ShowNotice(kOffline, true, kLightRed);
    return;
  }
  if (!LongRunName().empty()) {
    ShowNotice(QString::fromStdString(LongRunBusyText()), true, kLightRed);
    return;
  }
  TFirmwareFacts facts;
  try {
    facts = AskFirmwareFacts();
  } catch (const AbortException&) {
    ShowNotice(kOffline, true, kLightRed);
    return;
  }
  const QString refusal = PatternFirmwareRefusal(made_->kind, *madeFor_, facts);
  if (!refusal.isEmpty()) {
    ShowFirmwareLine(refusal, true);
    ShowNotice(refusal, true, kLightRed);
    return;
  }
  // The state before the print is the baseline for two later steps: PrintEnded restores settings
  // from it, and OfferZOffset compares the probe offset with it. It has to be taken before the
  // first line streams.
  before_ = facts;
  // The print goes where the program keeps its settings, a folder it may write.
  const QString path =
      QDir(dataFolder_).filePath(QStringLiteral("printcal-%1.gcode").arg(QString::fromLatin1(PatternKindOf(made_->kind).name)));
  if (!WriteGCodeFile(path, made_->gcode)) return;
  // Set before PrintFile, which keeps the list when it is given a kind and clears it otherwise. It
  // is a copy, so remaking the page's print does not change what the running job is followed by.
  printedItems_ = made_->items;
  PrintFile(path, made_->kind);
}

void TPatternPage::PrintFile(const QString& path, std::optional<PatternKind> kind) {
  if (job_ && job_->Active()) {
    ShowNotice(QString::fromStdString(LongRunBusyText()), true, kLightRed);
    return;
  }
  std::unique_ptr<TPrintJob> job = StartFilePrint(path);
  // Nothing has been reset yet, so a print that fails to start leaves the previous sum, the
  // offered offset and the panel's job as they were.
  if (!job) return;
  printedKind_ = kind;
  if (!kind) printedItems_.clear();
  babystepSumMm_ = 0;
  newZOffsetMm_.reset();
  offset_->clear();
  ShowFirmwareLine(QString(), false);
  // The panel is switched to the new job before job_ is overwritten below; the other order would
  // leave it for a moment with a pointer to the destroyed old one.
  PrintPanel->SetJob(job.get());
  connect(job.get(), &TPrintJob::progressChanged, this, &TPatternPage::FollowProgress);
  connect(job.get(), &TPrintJob::stateChanged, this, [this, printing = job.get()] {
    // State changes that keep the job active are passed over; the notice and the clean-up belong
    // to the one that ends it.
    if (printing->Active()) return;
    const bool failed = printing->State() == TPrintState::kFailed;
    ShowNotice(QString::fromStdString(printing->EndReason()), true, failed ? kLightRed : TooltipColour());
    // The firmware is asked once the job has let go of the link and its reply handling is over.
    QTimer::singleShot(0, this, &TPatternPage::PrintEnded);
  });
  // A finished job stays here until the next print replaces it, which is why the other methods
  // test Active() and not just the pointer.
  job_ = std::move(job);
  SetEditing(false);
  ShowBabystep();
}

void TPatternPage::FollowProgress() {
  // The list is empty for a file picked by the user, as its lines cannot be matched to the items
  // in the picture.
  if (!job_ || !job_->Active() || printedItems_.empty()) return;
  Preview->SetCurrentItem(PatternItemAtLine(printedItems_, job_->Progress().fileLine));
}

void TPatternPage::PrintEnded() {
  Preview->SetCurrentItem(-1);
  SetEditing(true);
  ShowBabystep();
  if (!printedKind_) return;
  // Copied before the reset, which makes sure that one print's settings are restored only once.
  // Without a kind the firmware was never asked, so before_ does not describe this print.
  const PatternKind kind = *printedKind_;
  printedKind_.reset();
  ShowFirmwareLine(RestoreFirmwareSettings(kind, before_), false);
  if (kind == PatternKind::kFirstLayer) OfferZOffset();
}

void TPatternPage::SetEditing(bool enabled) {
  // The items followed in the picture are those of the print streaming: no new print meanwhile.
  for (QWidget* widget : std::initializer_list<QWidget*>{ProfilePanel, kind_, from_, to_, step_}) {
    widget->setEnabled(enabled);
  }
}

void TPatternPage::Babystep(double mm) {
  if (!job_ || !job_->Active()) return;
  // The sum grows only when the command was sent, since the offered probe offset is computed from
  // it. M290 moves are relative: two of -0.05 and one of 0.01 add up to -0.09.
  if (!SendGCodeOrWarn("M290 Z" + FormatGCodeDecimals(mm, 2))) return;
  babystepSumMm_ += mm;
  ShowBabystep();
}

void TPatternPage::ShowBabystep() {
  // Comparing an empty optional with a kind gives false, so prints of user files leave the buttons
  // disabled as well.
  const bool printing = job_ && job_->Active() && printedKind_ == PatternKind::kFirstLayer;
  for (QPushButton* button : babystepButtons_) button->setEnabled(printing);
  babystepSum_->setText(QStringLiteral("Сумма: ") + SignedMm(babystepSumMm_));
  writeOffset_->setEnabled(!printing && newZOffsetMm_.has_value());
}

void TPatternPage::OfferZOffset() {
  newZOffsetMm_.reset();
  // The limit is half the smallest button step of 0.01. Steps that cancel out, such as +0.05 and
  // five times -0.01, may leave a tiny floating-point rest, which counts as no adjustment.
  if (std::fabs(babystepSumMm_) < 0.005) {
    offset_->setText(QStringLiteral("Подстройки не было: смещение Z не меняется."));
    ShowBabystep();
    return;
  }
  TFirmwareFacts now;
  if (PrinterOnline && LongRunName().empty()) {
    try {
      // The watch feeds reply lines into `now` until the try block ends, so it covers both the
      // M851 query and the fallback settings report. If the printer is offline or busy, or the
      // query is aborted before an offset arrives, only the distance and direction are shown
      // below.
      const TReplyWatch watch([&now](const std::string& line) { ReadFirmwareFactLine(line, now); });
      SendGCodeWaitInTurn("M851", kReplyMs);
      // Firmware that does not answer the bare command lists the offset in its settings report.
      if (!now.probeOffsetZMm) RequestSettingsReport();
    } catch (const AbortException&) {
    }
  }
  const QString direction = babystepSumMm_ < 0 ? QStringLiteral("опустить") : QStringLiteral("поднять");
  const QString sum = Number(std::fabs(babystepSumMm_), 2);
  // The probe may have been reported either before the print or just now, but the offset must be a
  // fresh one, as the new value is built on it. Returning here leaves newZOffsetMm_ empty, so the
  // write button stays disabled.
  if (!(now.probe || before_.probe) || !now.probeOffsetZMm) {
    offset_->setText(QStringLiteral("На сколько %1 сопло: %2 мм (датчика стола нет: регулировкой стола или "
                                    "концевика Z).")
                         .arg(direction, sum));
    ShowBabystep();
    return;
  }
  // Firmware that moves the probe offset with each babystep already holds the new one.
  const bool applied = before_.probeOffsetZMm &&
                       std::fabs(*now.probeOffsetZMm - (*before_.probeOffsetZMm + babystepSumMm_)) < 0.0005;
  // With -1.20 before the print and a sum of -0.05, a reading of -1.25 already includes the
  // babysteps and is offered as it is, while a reading of -1.20 gives -1.25 by addition. Adding in
  // both cases would lower the nozzle twice, to -1.30.
  newZOffsetMm_ = applied ? *now.probeOffsetZMm : *now.probeOffsetZMm + babystepSumMm_;
  offset_->setText(QStringLiteral("Подстройка %1: смещение Z датчика было %2 мм, станет %3 мм.")
                       .arg(SignedMm(babystepSumMm_),
                            Number(applied ? *before_.probeOffsetZMm : *now.probeOffsetZMm, 3),
                            Number(*newZOffsetMm_, 3)));
  ShowBabystep();
}

void TPatternPage::WriteZOffset() {
  if (!newZOffsetMm_) return;
  if (!PrinterOnline) {
    ShowNotice(kOffline, true, kLightRed);
    return;
  }
  // The claim lasts until the function returns, so no other long run can start between the write,
  // the store and the read-back.
  const TLongRunClaim claim("запись смещения Z");
  if (!claim.Granted()) {
    ShowNotice(QString::fromStdString(LongRunBusyText()), true, kLightRed);
    return;
  }
  // The value is absolute, so pressing the button again sends the same offset and does not add the
  // babysteps a second time.
  const std::string command = "M851 Z" + FormatGCodeDecimals(*newZOffsetMm_, 3);
  TFirmwareFacts now;
  try {
    // The || stops at the first failure: M500 goes out only after M851 was acknowledged, so an
    // unconfirmed offset is not stored.
    if (!SendGCodeWaitInTurn(command, kReplyMs) || !SendGCodeWaitInTurn("M500", kReplyMs)) {
      ShowNotice(QStringLiteral("Принтер не подтвердил команду ") + QString::fromStdString(command), true, kLightRed);
      return;
    }
    // Started after the write, so that only lines arriving from the read-back query on can count
    // as the printer's report. If no answer comes, `now` stays empty and the text below says that
    // no offset was reported.
    const TReplyWatch watch([&now](const std::string& line) { ReadFirmwareFactLine(line, now); });
    SendGCodeWaitInTurn("M851", kReplyMs);
  } catch (const AbortException&) {
    ShowNotice(kOffline, true, kLightRed);
    return;
  }
  // Half of the last decimal sent: -1.250 read back for -1.25 counts as written, while -1.249 does
  // not.
  if (now.probeOffsetZMm && std::fabs(*now.probeOffsetZMm - *newZOffsetMm_) < 0.0005) {
    offset_->setText(QStringLiteral("Смещение Z записано: принтер сообщает Z%1 мм.").arg(Number(*now.probeOffsetZMm, 3)));
  } else {
    offset_->setText(QStringLiteral("Отправлено %1, но принтер сообщил %2.")
                         .arg(QString::fromStdString(command),
                              now.probeOffsetZMm ? QStringLiteral("Z%1").arg(Number(*now.probeOffsetZMm, 3))
                                                 : QStringLiteral("не смещение")));
  }
}
