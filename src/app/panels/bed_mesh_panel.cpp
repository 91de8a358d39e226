/*
 * Probes the printer's bed, keeps the last two height maps and shows them as a heat map with a
 * table of screw turns. A button's job first claims the link, then sends commands one at a time
 * while a reader collects the reply lines. An accepted map is stored as text in two hidden line
 * edits, which are the panel's only store of maps. Their change signals, like those of the visible
 * entries and radio buttons, lead to Refresh, which rebuilds the whole display from the texts.
 * Copying and saving build their report from the same stored text, so they need no printer.
 */
#include "app/panels/bed_mesh_panel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTableWidget>

#include "app/pictures/mesh_heat_map.h"
#include "gcode/number_text.h"
#include "link/connect.h"
#include "link/long_run.h"
#include "ui/app_error.h"
#include "ui/checks.h"
#include "ui/named_widget.h"
#include "ui/notice.h"

namespace {

// Homing takes about 20 s, probing a few seconds a point; the firmware says "busy" every 2 s.
constexpr uint32_t kHomingBoundMs = 180'000;
constexpr uint32_t kProbingBoundMs = 900'000;
constexpr uint32_t kReportBoundMs = 10'000;
// Ten of those "busy" messages have to be missed in a row before the printer counts as silent.
constexpr uint32_t kSilenceMs = 20'000;

// This order is the screw index used throughout: for the entries, the reference buttons and the
// table rows.
const char* const kScrewNames[] = {"Передний левый", "Передний правый", "Задний левый", "Задний правый"};
// The probed area's corners and the screws under them until the user enters the real places.
const char* const kDefaultArea[] = {"10", "10", "190", "190"};
// The numbers index kDefaultArea, ordered min X, min Y, max X, max Y. The second screw's {2, 1}
// gives X = 190 and Y = 10, the front right corner.
const int kDefaultScrewCorner[][2] = {{0, 1}, {2, 1}, {0, 3}, {2, 3}};  // area entries of X and Y
// ScrewReport tests the buttons by position, 1 for M4 and 2 for M5, so a change of order here has
// to be made there too.
const char* const kThreadNames[] = {"M3", "M4", "M5"};
const QString kTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// The edit becomes a child of the parent, which deletes it and lets the constructor find it again
// when it connects the entries.
QLineEdit* Entry(QWidget* parent, const QString& objectName, const QString& accessibleName,
                 const QString& text, const QRect& geometry) {
  auto* edit = Named(new QLineEdit(text, parent), objectName, accessibleName);
  edit->setGeometry(geometry);
  return edit;
}

// The text's separators are adapted to the locale before reading. Text that is not a number gives
// nullopt, which the callers treat as a place not entered, not as zero.
std::optional<double> EntryMm(const QLineEdit* edit) {
  const char separator = LocaleDecimalSeparator();
  const auto value =
      ReadDecimalNumber(ReplaceFloatSeparators(edit->text().toStdString(), separator), separator);
  if (!value) return std::nullopt;
  return static_cast<double>(*value);
}

QString MmText(double mm) {
  return QString::fromStdString(MillimetreText(mm));
}

// A stored time that does not parse is shown as it stands instead of as an empty date.
QString TimeText(const std::string& isoTime) {
  const QDateTime time = QDateTime::fromString(QString::fromStdString(isoTime), Qt::ISODate);
  return time.isValid() ? time.toString(kTimeFormat) : QString::fromStdString(isoTime);
}

// Turns the reader's note into the reason shown to the user. kNone leaves the switch for the
// general text, which only says that the command brought no map.
QString NoMapText(TMeshReplyNote note, const std::string& command) {
  const QString name = QString::fromStdString(command);
  switch (note) {
    case TMeshReplyNote::kUnknownCommand:
      return QStringLiteral("Прошивка не знает команду ") + name +
             QStringLiteral(": в ней нет выравнивания стола по датчику.");
    case TMeshReplyNote::kInvalidMesh:
      return QStringLiteral("Сетка в принтере недействительна (Invalid mesh). Снимите сетку.");
    case TMeshReplyNote::kNoData:
      return QStringLiteral("В принтере нет сетки стола. Снимите сетку.");
    case TMeshReplyNote::kLevelingOff:
      return QStringLiteral("Выравнивание стола выключено, сетки в принтере нет. Снимите сетку.");
    // ProbeClick clears homedSinceOnline_ when G29 ends with this note, which is what makes the
    // next click home first.
    case TMeshReplyNote::kNotHomed:
      return QStringLiteral("Принтер требует хоум перед ") + name +
             QStringLiteral(": нажмите «Снять сетку» ещё раз, сначала будет хоум.");
    case TMeshReplyNote::kNone:
      break;
  }
  return QStringLiteral("Принтер не прислал сетку стола в ответ на ") + name + QLatin1Char('.');
}

void Warn(const QString& text) {
  ShowNotice(text, true, kLightRed);
}

}  // namespace

// The widgets get their defaults before any signal is connected, so Refresh cannot run while some
// of them are still missing. Its first run is the explicit call at the end.
TBedMeshPanel::TBedMeshPanel(QWidget* parent)
    : QWidget(parent), onlineWatch_([this](const std::string& line) {
        // After a restart of the printer or a change in the link an earlier homing can no longer
        // be relied on, so the next probing starts with G28.
        if (line == "start" || line.starts_with("COM PORT") || line.find("TIME OUT") != std::string::npos) {
          homedSinceOnline_ = false;
        }
      }) {
  setObjectName(QStringLiteral("BedMeshPanel"));
  const auto button = [this](const QString& name, const QString& text, const QRect& geometry) {
    auto* created = Named(new QPushButton(text, this), name, text);
    created->setGeometry(geometry);
    return created;
  };
  probeButton_ = button(QStringLiteral("ButtonMeshProbe"), QStringLiteral("Снять сетку"), {0, 0, 110, 25});
  showButton_ =
      button(QStringLiteral("ButtonMeshShow"), QStringLiteral("Показать сохранённую"), {116, 0, 160, 25});
  stopButton_ = button(QStringLiteral("ButtonMeshStop"), QStringLiteral("Стоп"), {282, 0, 60, 25});
  copyButton_ = button(QStringLiteral("ButtonMeshCopy"), QStringLiteral("Копировать"), {348, 0, 95, 25});
  saveButton_ = button(QStringLiteral("ButtonMeshSave"), QStringLiteral("Сохранить…"), {449, 0, 95, 25});
  // Stop has nothing to end yet; SetRunning switches it opposite to the two buttons that start a
  // job.
  stopButton_->setEnabled(false);
  stopButton_->setToolTip(QStringLiteral("Аварийная остановка принтера (M112)"));
  differenceBox_ = Named(new QCheckBox(QStringLiteral("Разница с прошлой"), this),
                         QStringLiteral("TDBCheckBoxMeshDifference"), QStringLiteral("Разница с прошлой"));
  differenceBox_->setGeometry(552, 0, 145, 25);

  heatMap_ = new TMeshHeatMap(this);
  heatMap_->setObjectName(QStringLiteral("MeshHeatMap"));
  heatMap_->setGeometry(0, 32, 400, 300);
  spanLabel_ = Named(new QLabel(this), QStringLiteral("LabelMeshSpan"), QStringLiteral("Высоты сетки"));
  spanLabel_->setGeometry(0, 336, 400, 18);
  timeLabel_ = Named(new QLabel(this), QStringLiteral("LabelMeshTime"), QStringLiteral("Время сетки"));
  timeLabel_->setGeometry(0, 356, 400, 18);

  // The probed area: bilinear and mesh levelling print no coordinates, so the user gives them.
  constexpr int kRight = 412;
  Caption(this, QStringLiteral("Область зондирования, мм:"), {kRight, 32, 285, 18});
  const char* const areaNames[] = {"TDBEditMeshMinX", "TDBEditMeshMinY", "TDBEditMeshMaxX",
                                   "TDBEditMeshMaxY"};
  // The lower bound goes to index axis and the upper to axis + 2, giving min X, min Y, max X, max
  // Y. Area and TakeReply depend on this order.
  for (int axis = 0; axis < 2; ++axis) {
    const int y = 52 + axis * 26;
    const QString letter = axis == 0 ? QStringLiteral("X") : QStringLiteral("Y");
    Caption(this, letter + QStringLiteral(" от"), {kRight, y, 34, 22});
    Caption(this, QStringLiteral("до"), {kRight + 96, y, 22, 22});
    areaEdits_[axis] = Entry(this, areaNames[axis], letter + QStringLiteral(" от"), kDefaultArea[axis],
                             {kRight + 36, y, 55, 22});
    areaEdits_[axis + 2] = Entry(this, areaNames[axis + 2], letter + QStringLiteral(" до"),
                                 kDefaultArea[axis + 2], {kRight + 120, y, 55, 22});
  }

  Caption(this, QStringLiteral("Опорный винт:"), {kRight, 108, 156, 18});
  Caption(this, QStringLiteral("X, мм"), {kRight + 160, 108, 55, 18});
  Caption(this, QStringLiteral("Y, мм"), {kRight + 221, 108, 55, 18});
  // Qt makes radio buttons with the same parent exclude one another. Separate groups keep the
  // reference screw, the thread and the turn direction three independent choices.
  auto* references = new QButtonGroup(this);
  for (int screw = 0; screw < 4; ++screw) {
    const int y = 128 + screw * 26;
    const QString name = QString::fromUtf8(kScrewNames[screw]);
    // Object names count from 1 and the arrays from 0: the X entry of screw 0 is TDBEditScrew1X.
    const QString number = QString::number(screw + 1);
    referenceButtons_[screw] =
        Named(new QRadioButton(name, this), QStringLiteral("TDBRadioScrewReference") + number, name);
    referenceButtons_[screw]->setGeometry(kRight, y, 156, 22);
    references->addButton(referenceButtons_[screw]);
    for (int axis = 0; axis < 2; ++axis) {
      const QString letter = axis == 0 ? QStringLiteral("X") : QStringLiteral("Y");
      screwEdits_[screw][axis] =
          Entry(this, QStringLiteral("TDBEditScrew") + number + letter,
                name + QLatin1Char(' ') + letter + QStringLiteral(", мм"),
                kDefaultArea[kDefaultScrewCorner[screw][axis]], {kRight + 160 + axis * 61, y, 55, 22});
    }
  }
  referenceButtons_[0]->setChecked(true);

  Caption(this, QStringLiteral("Резьба винтов:"), {kRight, 236, 100, 22});
  auto* threads = new QButtonGroup(this);
  for (int thread = 0; thread < 3; ++thread) {
    const QString name = QString::fromLatin1(kThreadNames[thread]);
    threadButtons_[thread] =
        Named(new QRadioButton(name, this), QStringLiteral("TDBRadioThread") + name, name);
    threadButtons_[thread]->setGeometry(kRight + 100 + thread * 55, 236, 52, 22);
    threads->addButton(threadButtons_[thread]);
  }
  threadButtons_[0]->setChecked(true);

  Caption(this, QStringLiteral("Стол поднимается при повороте винта"), {kRight, 262, 285, 18});
  Caption(this, QStringLiteral("(по умолчанию против часовой):"), {kRight, 278, 285, 18});
  auto* directions = new QButtonGroup(this);
  raiseClockwise_ = Named(new QRadioButton(QStringLiteral("по часовой"), this),
                          QStringLiteral("TDBRadioRaiseClockwise"), QStringLiteral("по часовой"));
  raiseClockwise_->setGeometry(kRight, 298, 110, 22);
  raiseCounterClockwise_ =
      Named(new QRadioButton(QStringLiteral("против часовой"), this),
            QStringLiteral("TDBRadioRaiseCounterClockwise"), QStringLiteral("против часовой"));
  raiseCounterClockwise_->setGeometry(kRight + 116, 298, 140, 22);
  directions->addButton(raiseClockwise_);
  directions->addButton(raiseCounterClockwise_);
  raiseCounterClockwise_->setChecked(true);

  screwTable_ = Named(new QTableWidget(4, 6, this), QStringLiteral("TableMeshScrews"),
                      QStringLiteral("Поворот винтов"));
  screwTable_->setGeometry(0, 380, 697, 130);
  screwTable_->setHorizontalHeaderLabels({QStringLiteral("Винт"), QStringLiteral("X, мм"),
                                          QStringLiteral("Y, мм"), QStringLiteral("Высота, мм"),
                                          QStringLiteral("Разница, мм"), QStringLiteral("Поворот")});
  screwTable_->verticalHeader()->hide();
  // Four rows of 24 take 96 of the table's 130 pixels and leave the rest to the header, so the
  // table does without scroll bars.
  screwTable_->verticalHeader()->setDefaultSectionSize(24);
  screwTable_->horizontalHeader()->setStretchLastSection(true);
  screwTable_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  screwTable_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  screwTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Five widths for six columns: they add up to 425, and the stretched last column takes what
  // remains of the 697 pixels.
  const int columnWidths[] = {130, 60, 60, 85, 90};
  for (int column = 0; column < 5; ++column) screwTable_->setColumnWidth(column, columnWidths[column]);

  // The maps kept in the settings: not shown, read back whenever they change (loading the settings too).
  lastMapEdit_ =
      Named(new QLineEdit(this), QStringLiteral("TDBEditMeshLast"), QStringLiteral("Последняя сетка"));
  previousMapEdit_ =
      Named(new QLineEdit(this), QStringLiteral("TDBEditMeshPrevious"), QStringLiteral("Предыдущая сетка"));
  lastMapEdit_->hide();
  previousMapEdit_->hide();

  connect(probeButton_, &QPushButton::clicked, this, &TBedMeshPanel::ProbeClick);
  connect(showButton_, &QPushButton::clicked, this, &TBedMeshPanel::ShowStoredClick);
  // The click only raises a flag. The wait in RunCommand asks for it, and the emergency stop is
  // sent from there.
  connect(stopButton_, &QPushButton::clicked, this, [this] { stopRequested_ = true; });
  connect(copyButton_, &QPushButton::clicked, this, &TBedMeshPanel::CopyClick);
  connect(saveButton_, &QPushButton::clicked, this, &TBedMeshPanel::SaveClick);
  connect(differenceBox_, &QCheckBox::toggled, this, &TBedMeshPanel::Refresh);
  // Has to follow the creation of all entries, as a later one would not be connected. The hidden
  // map edits are found too, so storing a map is enough to redraw the panel.
  for (QLineEdit* edit : findChildren<QLineEdit*>())
    connect(edit, &QLineEdit::textChanged, this, &TBedMeshPanel::Refresh);
  // Choosing another button toggles two of them, so Refresh runs twice; it works from the current
  // state, and the last run settles the display.
  for (QRadioButton* radio : findChildren<QRadioButton*>())
    connect(radio, &QRadioButton::toggled, this, &TBedMeshPanel::Refresh);
  Refresh();
}

// Copying, saving and the difference box stay usable during a run, since they work on maps already
// stored.
void TBedMeshPanel::SetRunning(bool running) {
  probeButton_->setEnabled(!running);
  showButton_->setEnabled(!running);
  stopButton_->setEnabled(running);
}

// Sends one command and waits for its end under two limits: kSilenceMs for a printer that says
// nothing, boundMs for the whole command. True means the printer answered, not that it sent a map.
// Every other listed end has shown its own notice by the time false is returned, so callers simply
// leave.
bool TBedMeshPanel::RunCommand(const std::string& command, uint32_t boundMs, TBedMeshReader& reader) {
  // A stop left over from an earlier command would otherwise end this one at once.
  stopRequested_ = false;
  // The watch lasts until this method returns, so the reader gets the lines of this command alone.
  // The reader belongs to the caller and outlives the watch.
  const TReplyWatch watch([&reader](const std::string& line) { reader.Feed(line); });
  const QString name = QString::fromStdString(command);
  switch (SendGCodeWaitAlive(command, kSilenceMs, boundMs, [this] { return stopRequested_; })) {
    case TLongWaitEnd::kAnswered:
      return true;
    case TLongWaitEnd::kStopped:
      // Probing moves the head on its own: only the emergency stop, which the firmware acts on at
      // once, ends it.
      if (PrinterOnline) SendGCode("M112");
      Warn(
          QStringLiteral("Остановлено: принтер получил аварийную остановку (M112). Перезапустите его и "
                         "подключитесь снова."));
      return false;
    case TLongWaitEnd::kSilent:
      Warn(QStringLiteral("Принтер замолчал во время ") + name + QStringLiteral(": ответа нет ") +
           QString::number(kSilenceMs / 1000) + QStringLiteral(" с."));
      return false;
    case TLongWaitEnd::kTimedOut:
      Warn(QStringLiteral("Принтер не закончил ") + name + QStringLiteral(" за ") +
           QString::number(boundMs / 60000) + QStringLiteral(" мин."));
      return false;
    case TLongWaitEnd::kOffline:
      Warn(QStringLiteral("Связь с принтером прервалась во время ") + name + QLatin1Char('.'));
      return false;
  }
  return false;
}

// The common frame of both printer jobs: it refuses when offline or when another long run holds
// the claim, and otherwise runs the job to its end before returning.
void TBedMeshPanel::RunJob(const std::string& name, const std::function<void()>& job) {
  if (!PrinterOnline) {
    if (OfflineNoticeHandler) OfflineNoticeHandler();
    return;
  }
  // Held for the whole job, so homing, probing and reading the map count as one run.
  const TLongRunClaim claim(name);
  if (!claim.Granted()) {
    Warn(QString::fromStdString(LongRunBusyText()));
    return;
  }
  SetRunning(true);
  // Restores the buttons on each way out of the job, an early return or an exception included. It
  // is destroyed before the claim, so the buttons change back while the claim is still held.
  const auto done = qScopeGuard([this] { SetRunning(false); });
  job();
}

// The result of TakeReply can be dropped, as it has already stored the map or told the user why
// there is none.
void TBedMeshPanel::ReadStoredMap() {
  TBedMeshReader reader;
  if (RunCommand("M420 V", kReportBoundMs, reader)) TakeReply(reader, "M420 V");
}

bool TBedMeshPanel::Home() {
  TBedMeshReader homing;
  // The reader is here because RunCommand needs one; its content is not used. A homing that fails
  // also clears the flag, so the next probing tries again.
  homedSinceOnline_ = RunCommand("G28", kHomingBoundMs, homing);
  return homedSinceOnline_;
}

void TBedMeshPanel::ProbeClick() {
  RunJob("снятие сетки стола", [this] {
    // Homing is skipped while an earlier one still counts. If it is needed and fails, probing does
    // not start, and RunCommand has already shown the reason.
    if (!homedSinceOnline_ && !Home()) return;
    TBedMeshReader probing;
    if (!RunCommand("G29", kProbingBoundMs, probing)) return;
    // A printer that restarted unseen has forgotten its homing: the next probing homes first.
    if (probing.Note() == TMeshReplyNote::kNotHomed) homedSinceOnline_ = false;
    // Unified levelling probes without printing the map: the printer is asked for it.
    if (!probing.Mesh() && probing.Note() == TMeshReplyNote::kNone) {
      ReadStoredMap();
    } else {
      // Also reached without a map when the reader has a note, such as an unknown command;
      // TakeReply then shows that reason.
      TakeReply(probing, "G29");
    }
  });
}

void TBedMeshPanel::ShowStoredClick() {
  RunJob("чтение сетки стола", [this] { ReadStoredMap(); });
}

// Stores the map of a finished reply and returns true, also when it equals the last one. Without a
// usable map it warns and leaves the stored maps and the area entries alone.
bool TBedMeshPanel::TakeReply(const TBedMeshReader& reader, const std::string& command) {
  const std::optional<TBedMesh> mesh = reader.Mesh();
  // A map without a single probed point (unified levelling's empty map) is no map.
  if (!mesh || !MeshSpan(*mesh)) {
    Warn(NoMapText(reader.Note(), command));
    return false;
  }
  if (mesh->Area) {
    const double corners[] = {mesh->Area->MinX, mesh->Area->MinY, mesh->Area->MaxX, mesh->Area->MaxY};
    // An area reported by the printer replaces the user's entries, even if the map itself turns
    // out to be unchanged.
    for (int corner = 0; corner < 4; ++corner) areaEdits_[corner]->setText(QString::number(corners[corner]));
  }
  // The same map read again keeps its time and the map before it.
  const std::optional<TStoredMesh> last = MeshFromSettingsText(lastMapEdit_->text().toStdString());
  // Both texts are made with the same time argument, so only the maps can make them differ.
  if (last && MeshToSettingsText(last->Mesh, "") == MeshToSettingsText(*mesh, "")) return true;
  const std::string now = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
  // The old map has to move before the new one overwrites it. With A stored and B arriving,
  // previous becomes A and last becomes B; in the reverse order both would be B and A would be
  // lost.
  if (last) previousMapEdit_->setText(lastMapEdit_->text());
  lastMapEdit_->setText(QString::fromStdString(MeshToSettingsText(*mesh, now)));
  return true;
}

// All four bounds or none: one unreadable entry makes the whole area unknown, and the screw table
// then stays without numbers.
std::optional<TMeshArea> TBedMeshPanel::Area() const {
  std::array<double, 4> corners{};
  for (int corner = 0; corner < 4; ++corner) {
    const std::optional<double> value = EntryMm(areaEdits_[corner]);
    if (!value) return std::nullopt;
    corners[corner] = *value;
  }
  return TMeshArea{corners[0], corners[1], corners[2], corners[3]};
}

// Gives four slots in screw order. An entry missing in X or Y leaves its slot empty, so the others
// keep their index.
std::vector<std::optional<TScrew>> TBedMeshPanel::Screws() const {
  std::vector<std::optional<TScrew>> screws;
  for (int screw = 0; screw < 4; ++screw) {
    const std::optional<double> x = EntryMm(screwEdits_[screw][0]);
    const std::optional<double> y = EntryMm(screwEdits_[screw][1]);
    screws.push_back(x && y ? std::optional<TScrew>(TScrew{kScrewNames[screw], *x, *y}) : std::nullopt);
  }
  return screws;
}

TBedMeshPanel::TScrewReport TBedMeshPanel::ScrewReport(const TBedMesh& mesh) const {
  TScrewReport report;
  const std::optional<TMeshArea> area = Area();
  for (const std::optional<TScrew>& screw : Screws()) {
    if (screw) report.Screws.push_back(*screw);
  }
  // A screw without its place would shift the others' rows: the table waits for all four.
  if (!area || report.Screws.size() != 4) return {};
  // The search stops at 3, so the fourth screw is taken when none of the first three is checked.
  size_t reference = 0;
  while (reference < 3 && !referenceButtons_[reference]->isChecked()) ++reference;
  const TScrewThread thread = threadButtons_[1]->isChecked()   ? TScrewThread::kM4
                              : threadButtons_[2]->isChecked() ? TScrewThread::kM5
                                                               : TScrewThread::kM3;
  const TTurnDirection raises =
      raiseClockwise_->isChecked() ? TTurnDirection::kClockwise : TTurnDirection::kCounterClockwise;
  // Refresh reads Turns and Screws with one index, so both have to stay in the same screw order.
  report.Turns = ScrewTurns(mesh, *area, report.Screws, reference, thread, raises);
  return report;
}

// Reports the last map even while the panel shows the difference. An empty result means that no
// map could be read from the settings text, and the copy and save buttons use it as that test.
QString TBedMeshPanel::ReportText() const {
  const std::optional<TStoredMesh> last = MeshFromSettingsText(lastMapEdit_->text().toStdString());
  if (!last) return QString();
  const TScrewReport report = ScrewReport(last->Mesh);
  return QString::fromStdString(MeshReportText(last->Mesh, report.Screws, report.Turns));
}

// Works out the whole display afresh and keeps nothing between calls. It must not write to the
// line edits or radio buttons, as their signals would call it again.
void TBedMeshPanel::Refresh() {
  const std::optional<TStoredMesh> last = MeshFromSettingsText(lastMapEdit_->text().toStdString());
  const std::optional<TStoredMesh> previous = MeshFromSettingsText(previousMapEdit_->text().toStdString());
  if (!last) {
    timeLabel_->setText(QStringLiteral("Сетки ещё нет."));
  } else {
    timeLabel_->setText(
        QStringLiteral("Сетка от ") + TimeText(last->Time) +
        (previous ? QStringLiteral(", предыдущая от ") + TimeText(previous->Time) : QString()));
  }

  std::optional<TBedMesh> shown = last ? std::optional<TBedMesh>(last->Mesh) : std::nullopt;
  QString emptyText = QStringLiteral("Сетки ещё нет: снимите её или покажите сохранённую в принтере.");
  // Without a last map the box has no effect, and the text about a missing map stays instead of
  // the one about a missing earlier map.
  const bool difference = differenceBox_->isChecked() && last;
  if (difference) {
    // Nothing is shown when there is no previous map or MeshDifference gives no result; emptyText
    // then says what is needed.
    shown = previous ? MeshDifference(last->Mesh, previous->Mesh) : std::nullopt;
    emptyText = QStringLiteral("Для разницы нужна предыдущая сетка того же размера.");
  }
  heatMap_->Show(shown, emptyText);
  const std::optional<TMeshSpan> span = shown ? MeshSpan(*shown) : std::nullopt;
  // Heights from -0.10 to 0.15 give a range of 0.15 - (-0.10) = 0.25. A shown map without a span
  // leaves the label empty.
  spanLabel_->setText(span ? (difference ? QStringLiteral("Разница: ") : QString()) + QStringLiteral("мин ") +
                                 MmText(span->Min) + QStringLiteral(" мм, макс ") + MmText(span->Max) +
                                 QStringLiteral(" мм, размах ") + MmText(span->Max - span->Min) +
                                 QStringLiteral(" мм")
                           : QString());

  // The table: one row per screw, from the last map (a difference tells no screw's height).
  const TScrewReport report = last ? ScrewReport(last->Mesh) : TScrewReport();
  for (int screw = 0; screw < 4; ++screw) {
    QStringList cells{
        QString::fromUtf8(kScrewNames[screw]), QString(), QString(), QString(), QString(), QString()};
    // An incomplete report has no turns, so each row keeps its screw name with blank cells. This
    // differs from "нет" below, which marks a value missing for one screw of a complete report.
    if (static_cast<size_t>(screw) < report.Turns.size()) {
      const TScrew& place = report.Screws[static_cast<size_t>(screw)];
      const TScrewTurn& turn = report.Turns[static_cast<size_t>(screw)];
      cells[1] = QString::number(place.X, 'f', 1);
      cells[2] = QString::number(place.Y, 'f', 1);
      cells[3] = turn.Height ? MmText(*turn.Height) : QStringLiteral("нет");
      cells[4] = turn.Difference ? MmText(*turn.Difference) : QStringLiteral("нет");
      cells[5] = QString::fromStdString(TurnText(turn));
    }
    for (int column = 0; column < cells.size(); ++column) {
      // The table takes ownership of the new item and deletes the one it replaces, so repeated
      // refreshes do not pile up items.
      screwTable_->setItem(screw, column, new QTableWidgetItem(cells[column]));
    }
  }
}

void TBedMeshPanel::CopyClick() {
  const QString text = ReportText();
  if (text.isEmpty()) {
    Warn(QStringLiteral("Сетки ещё нет: копировать нечего."));
    return;
  }
  QGuiApplication::clipboard()->setText(text);
}

// QSaveFile writes to a temporary file and replaces the target in commit, so a failed write leaves
// an existing file as it was. The tests run in order, and the first failure shows the error box
// and returns false.
bool TBedMeshPanel::SaveReport(const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(ReportText().toUtf8()) < 0 || !file.commit()) {
    ShowErrorBox(QStringLiteral("Ошибка записи в файл ") + QDir::toNativeSeparators(path));
    return false;
  }
  return true;
}

void TBedMeshPanel::SaveClick() {
  // Asked before the dialog, so the user does not choose a name for a report that does not exist.
  if (ReportText().isEmpty()) {
    Warn(QStringLiteral("Сетки ещё нет: сохранять нечего."));
    return;
  }
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить сетку стола"),
                                   QStringLiteral("bed-mesh.csv"), QStringLiteral("CSV (*.csv)"));
  // An empty path means the dialog was cancelled, which is no error and needs no notice.
  if (!path.isEmpty()) SaveReport(path);
}
