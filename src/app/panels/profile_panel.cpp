// The calibration prints' printer row; see profile_panel.h.
#include "app/panels/profile_panel.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "app/panels/profile_dialog.h"
#include "app/printer/pattern_firmware.h"
#include "gcode/code_page_1251.h"
#include "gcode/gcode.h"
#include "link/connect.h"
#include "link/long_run.h"
#include "pattern/profile_import.h"
#include "ui/named_widget.h"
#include "ui/notice.h"
#include "ui/settings.h"

// Keeps the list of named printer profiles, shows it as a row with a combo box and buttons, and
// stores it in the settings file. The list stays non-empty with unique names, and the choice is
// held as a name, not a position. Load() fills both in the constructor; later changes go through
// Choose(), Keep() or Remove(), which set the state first, then call ShowPrinters() and Save() and
// emit profileChanged(). Edit(), Import() and AskPrinter() work on a copy and hand it to Keep(),
// so leaving them early changes nothing.
std::function<QStringList(QWidget*)> ProfileImportChooseFiles = [](QWidget* parent) {
  return QFileDialog::getOpenFileNames(
      parent, QStringLiteral("Профиль из слайсера"), QString(),
      QStringLiteral("Профили PrusaSlicer и OrcaSlicer (*.ini *.json);;Все файлы (*)"));
};

namespace {

const QString kOffline = QStringLiteral("Подключитесь к принтеру.");
// A file larger than this is no slicer profile.
constexpr qint64 kMaxProfileBytes = 4 * 1024 * 1024;
// How many left-out keys the import's summary names before "…".
constexpr size_t kLeftOutShown = 12;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The settings file is code page 1251: a character it lacks ("×" of a printer's name, a symbol in
// a G-code comment) is kept as "\uXXXX", and a backslash as "\\".
QString Stored(const QString& text) {
  QString stored;
  for (const QChar c : text) {
    const char16_t unit = c.unicode();
    if (c == QLatin1Char('\\')) {
      stored += QStringLiteral("\\\\");
    } else if (unit == u'?' || Utf16ToCp1251(std::u16string_view(&unit, 1)) != "?") {
      stored += c;
    } else {
      stored += QStringLiteral("\\u%1").arg(unit, 4, 16, QLatin1Char('0'));
    }
  }
  return stored;
}

QString Unstored(const QString& stored) {
  QString text;
  for (qsizetype i = 0; i < stored.size(); ++i) {
    bool hex = false;
    const ushort unit = stored.mid(i + 2, 4).toUShort(&hex, 16);
    if (stored.mid(i, 2) == QLatin1String("\\\\")) {
      text += QLatin1Char('\\');
      ++i;
    } else if (stored.mid(i, 2) == QLatin1String("\\u") && hex && stored.mid(i + 2, 4).size() == 4) {
      text += QChar(unit);
      // The loop's own ++i steps over the sixth character of the escape.
      i += 5;
    } else {
      text += stored[i];
    }
  }
  return text;
}

// What the import took, left out and warned of, for the user.
QString ImportSummary(const TProfileImport& import) {
  QStringList lines;
  lines << QStringLiteral("Взято ключей: %1.").arg(import.taken.size());
  if (!import.leftOut.empty()) {
    QStringList shown;
    for (size_t i = 0; i < std::min(kLeftOutShown, import.leftOut.size()); ++i) shown << Text(import.leftOut[i]);
    // The key names and the ending go into one arg() call: with separate calls a "%3" inside a key
    // name would be taken for a placeholder. With 15 keys left out, 12 are named and ", …"
    // follows.
    lines << QStringLiteral("Не использовано ключей: %1 (%2%3).")
                 .arg(import.leftOut.size())
                 .arg(shown.join(QStringLiteral(", ")), import.leftOut.size() > kLeftOutShown ? QStringLiteral(", …")
                                                                                               : QString());
  }
  for (const TProfileWarning& warning : import.warnings) {
    lines << QStringLiteral("Не взято: %1 — %2.").arg(Text(warning.key), Text(warning.reason));
  }
  return lines.join(QLatin1Char('\n'));
}

// Every key, for the box's details.
QString ImportDetails(const TProfileImport& import) {
  QStringList lines{QStringLiteral("Взято:")};
  for (const TProfileKey& key : import.taken) lines << Text(key.key + " = " + key.value);
  lines << QString() << QStringLiteral("Не использовано:");
  for (const std::string& key : import.leftOut) lines << Text(key);
  return lines.join(QLatin1Char('\n'));
}

// A question the user answers with OK (agree) or Cancel.
bool Confirm(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
  // With Cancel as the default a stray Enter declines, and so does closing the box.
  box.setDefaultButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

// Joins the reports of several files in reading order. Duplicates stay, so a key reported for two
// files counts twice in the summary.
void Append(TProfileImport& all, TProfileImport one) {
  all.taken.insert(all.taken.end(), one.taken.begin(), one.taken.end());
  all.leftOut.insert(all.leftOut.end(), one.leftOut.begin(), one.leftOut.end());
  all.warnings.insert(all.warnings.end(), one.warnings.begin(), one.warnings.end());
}

}  // namespace

TProfilePanel::TProfilePanel(QWidget* parent, const QString& settingsFile)
    : QWidget(parent),
      settingsFile_(settingsFile),
      combo_(Place(new QComboBox(this), QStringLiteral("ComboBoxPatternPrinter"), {60, 2, 230, 24},
                   QStringLiteral("Принтер"))),
      chosenEntry_(Named(new QLineEdit(this), QString::fromLatin1(kSettingsPrefix), QStringLiteral("Выбранный принтер"))),
      entries_(Named(new QWidget(this), QStringLiteral("PatternPrinterEntries"), QStringLiteral("Принтеры"))) {
  setObjectName(QStringLiteral("PanelPatternPrinter"));
  resize(697, 28);
  Caption(this, QStringLiteral("Принтер"), {0, 6, 56, 16});
  struct Button {
    const char* objectName;
    QString caption;
    int x;
    int width;
    void (TProfilePanel::*click)();
  };
  const Button buttons[] = {
      {"ButtonPatternPrinterEdit", QStringLiteral("Изменить…"), 296, 95, &TProfilePanel::Edit},
      {"ButtonPatternPrinterImport", QStringLiteral("Импорт…"), 396, 95, &TProfilePanel::Import},
      {"ButtonPatternPrinterAsk", QStringLiteral("Из принтера"), 496, 100, &TProfilePanel::AskPrinter},
      {"ButtonPatternPrinterDelete", QStringLiteral("Удалить"), 601, 95, &TProfilePanel::Remove},
  };
  for (const Button& b : buttons) {
    auto* button = Place(new QPushButton(b.caption, this), QString::fromLatin1(b.objectName), {b.x, 1, b.width, 26},
                         b.caption);
    connect(button, &QPushButton::clicked, this, b.click);
  }
  chosenEntry_->hide();
  entries_->hide();
  // Load() has to come first, as ShowPrinters() reads the list and the chosen name. The combo's
  // activated signal reports only the user's own picks, so refilling it in ShowPrinters() does not
  // lead back into Choose().
  Load();
  ShowPrinters();
  connect(combo_, &QComboBox::activated, this, &TProfilePanel::Choose);
}

// Returns a copy, so a caller's changes reach the list only through Keep(). The index needs no
// check because Load() and Remove() put the default profile into an empty list.
TPrintProfile TProfilePanel::Profile() const { return printers_[ChosenIndex()]; }

// A name that is not found gives 0, the first printer, which is a valid index only while the list
// is not empty.
size_t TProfilePanel::ChosenIndex() const {
  const auto at = std::find_if(printers_.begin(), printers_.end(),
                               [this](const TPrintProfile& p) { return p.name == chosen_; });
  return at == printers_.end() ? 0 : static_cast<size_t>(at - printers_.begin());
}

// The entry named exactly like the prefix holds the chosen name, the others a profile each. The
// choice is settled after the loop, so the place of that entry in the file does not matter. With
// printers A, B and a second A, and the chosen name C, the list becomes A, B and the choice falls
// on A.
void TProfilePanel::Load() {
  printers_.clear();
  for (const auto& [name, value] : ReadSettingsEntries(settingsFile_, QString::fromLatin1(kSettingsPrefix))) {
    if (name.compare(QString::fromLatin1(kSettingsPrefix), Qt::CaseInsensitive) == 0) {
      chosen_ = Unstored(value).toStdString();
      continue;
    }
    // Starting from the default gives a value to each setting the entry does not name.
    TPrintProfile profile = DefaultPrintProfile();
    try {
      ReadPrusaConfig(Unstored(value).toStdString(), profile);
    } catch (const ProfileImportError&) {
      continue;  // an entry spoilt by hand is dropped, the others stay
    }
    const bool taken = std::any_of(printers_.begin(), printers_.end(),
                                   [&profile](const TPrintProfile& p) { return p.name == profile.name; });
    if (!profile.name.empty() && !taken) printers_.push_back(profile);
  }
  if (printers_.empty()) printers_.push_back(DefaultPrintProfile());
  chosen_ = printers_[ChosenIndex()].name;
}

// Numbers follow the list from 1 and are no lasting identity: once the first of three printers is
// deleted, the former second is written as entry 1. ShowPrinters() names the hidden entries by the
// same rule, and the two have to match.
void TProfilePanel::Save() {
  QList<std::pair<QString, QString>> entries{{QString::fromLatin1(kSettingsPrefix), Stored(Text(chosen_))}};
  for (size_t i = 0; i < printers_.size(); ++i) {
    entries.append(
        {QString::fromLatin1(kSettingsPrefix) + QString::number(i + 1), Stored(Text(ProfileToConfig(printers_[i])))});
  }
  WriteSettingsEntries(settingsFile_, QString::fromLatin1(kSettingsPrefix), entries);
}

void TProfilePanel::ShowPrinters() {
  combo_->clear();
  for (const TPrintProfile& profile : printers_) combo_->addItem(Text(profile.name));
  combo_->setCurrentIndex(static_cast<int>(ChosenIndex()));
  chosenEntry_->setText(Stored(Text(chosen_)));
  // The old entries are deleted at once, not with deleteLater(), because the new ones take over
  // their object names.
  qDeleteAll(entries_->findChildren<QPlainTextEdit*>(Qt::FindDirectChildrenOnly));
  for (size_t i = 0; i < printers_.size(); ++i) {
    Named(new QPlainTextEdit(Stored(Text(ProfileToConfig(printers_[i]))), entries_),
          QString::fromLatin1(kSettingsPrefix) + QString::number(i + 1),
          QStringLiteral("Профиль принтера %1").arg(i + 1));
  }
}

void TProfilePanel::Choose(int index) {
  if (index < 0 || static_cast<size_t>(index) >= printers_.size()) return;
  // Picking the current printer again neither writes the file nor emits the signal.
  if (printers_[static_cast<size_t>(index)].name == chosen_) return;
  chosen_ = printers_[static_cast<size_t>(index)].name;
  ShowPrinters();
  Save();
  emit profileChanged();
}

// Neither argument may refer into the list, since erasing moves its elements; the callers pass
// copies. For printers A, B, C and a profile named C that replaces A, the old C is erased first
// and the new one takes A's place, leaving C, B. That keeps the names unique. If the replaced name
// is not in the list, the profile is appended.
void TProfilePanel::Keep(const TPrintProfile& profile, const std::string& replaced) {
  std::erase_if(printers_, [&](const TPrintProfile& p) { return p.name == profile.name && p.name != replaced; });
  const auto at = std::find_if(printers_.begin(), printers_.end(),
                               [&replaced](const TPrintProfile& p) { return p.name == replaced; });
  if (at == printers_.end()) {
    printers_.push_back(profile);
  } else {
    *at = profile;
  }
  chosen_ = profile.name;
  ShowPrinters();
  Save();
  emit profileChanged();
}

void TProfilePanel::Edit() {
  const TPrintProfile profile = Profile();
  TProfileDialog dialog(this, profile);
  if (dialog.exec() != QDialog::Accepted) return;
  const std::optional<TPrintProfile> edited = dialog.Edited();
  if (!edited) return;
  // Keep() would erase another printer that has the new name, so a rename to a taken name is
  // stopped here. An unchanged name is let through, as it matches the edited printer itself.
  const bool clash = edited->name != profile.name &&
                     std::any_of(printers_.begin(), printers_.end(),
                                 [&edited](const TPrintProfile& p) { return p.name == edited->name; });
  if (clash) {
    ShowNotice(QStringLiteral("Принтер «%1» уже есть: выберите другое название.").arg(Text(edited->name)), true,
               kLightRed);
    return;
  }
  Keep(*edited, profile.name);
}

// Builds on a copy of the chosen profile, so settings the files do not give keep that printer's
// values. The files are read into the same copy one after another. One that cannot be read or
// parsed ends the import before Keep(), so those read before it leave no trace.
void TProfilePanel::Import() {
  const QStringList files = ProfileImportChooseFiles(this);
  if (files.isEmpty()) return;
  TPrintProfile profile = Profile();
  // The name comes from the files; one that gives none is named after the first file.
  profile.name.clear();
  TProfileImport all;
  for (const QString& path : files) {
    QFile file(path);
    if (file.size() > kMaxProfileBytes || !file.open(QIODevice::ReadOnly)) {
      ShowNotice(QStringLiteral("Не удалось прочитать файл %1").arg(QFileInfo(path).fileName()), true, kLightRed);
      return;
    }
    try {
      Append(all, ReadProfileFile(file.readAll().toStdString(), profile));
    } catch (const ProfileImportError& error) {
      ShowNotice(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), Text(error.what())), true, kLightRed);
      return;
    }
  }
  if (profile.name.empty()) profile.name = QFileInfo(files.front()).completeBaseName().toStdString();
  // This has to be asked before Keep(), after which the name is in the list in either case.
  const bool replaces = std::any_of(printers_.begin(), printers_.end(),
                                    [&profile](const TPrintProfile& p) { return p.name == profile.name; });
  Keep(profile, profile.name);
  QString text = (replaces ? QStringLiteral("Принтер «%1» обновлён из файла.") : QStringLiteral("Добавлен принтер «%1»."))
                     .arg(Text(profile.name));
  text += QLatin1Char('\n') + ImportSummary(all);
  if (const std::string fault = PrintProfileFault(profile); !fault.empty()) {
    text += QStringLiteral("\nВ профиле ошибка: %1 Исправьте её кнопкой «Изменить…».").arg(Text(fault));
  }
  QMessageBox box(QMessageBox::Information, QStringLiteral("Импорт профиля"), text, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("MessageBoxProfileImport"));
  box.setDetailedText(ImportDetails(all));
  box.exec();
}

void TProfilePanel::AskPrinter() {
  if (!PrinterOnline) {
    ShowNotice(kOffline, true, kLightRed);
    return;
  }
  // A job that awaits its answers one by one would take these answers for its own.
  const TLongRunClaim claim("чтение настроек прошивки");
  if (!claim.Granted()) {
    ShowNotice(Text(LongRunBusyText()), true, kLightRed);
    return;
  }
  TFirmwareFacts facts;
  try {
    facts = AskFirmwareFacts();
  } catch (const AbortException&) {
    ShowNotice(kOffline, true, kLightRed);
    return;
  }
  QString text = Text(FirmwareFactsText(facts));
  TPrintProfile profile = Profile();
  const std::optional<double> acceleration = facts.printAccelerationMmS2;
  // The question shows whole numbers, so a difference below 0.5 counts as none: 1500.3 against
  // 1500 only shows the report, while 1501 leads to the question. A firmware that gave no
  // acceleration also gets the report alone.
  if (!acceleration || std::fabs(*acceleration - profile.printAccelerationMmS2) < 0.5) {
    QMessageBox::information(this, QStringLiteral("Прошивка принтера"), text);
    return;
  }
  text += QStringLiteral("\n\nВзять ускорение печати %1 мм/с² в профиль «%2» (сейчас %3)?")
              .arg(Text(FormatGCodeDecimals(*acceleration, 0)), Text(profile.name),
                   Text(FormatGCodeDecimals(profile.printAccelerationMmS2, 0)));
  if (!Confirm(this, QStringLiteral("Прошивка принтера"), text)) return;
  profile.printAccelerationMmS2 = *acceleration;
  Keep(profile, profile.name);
}

void TProfilePanel::Remove() {
  const size_t index = ChosenIndex();
  const QString question = printers_.size() > 1
                               ? QStringLiteral("Удалить принтер «%1»?")
                               : QStringLiteral("Удалить принтер «%1»? Останется профиль по умолчанию.");
  if (!Confirm(this, QStringLiteral("Удаление принтера"), question.arg(Text(printers_[index].name)))) return;
  printers_.erase(printers_.begin() + static_cast<std::ptrdiff_t>(index));
  // This has to precede the next line, where size() - 1 on an empty list would wrap round to a
  // huge index. The choice moves to the printer that took the deleted one's place, or to the last
  // one: deleting index 2 of 3 chooses index 1.
  if (printers_.empty()) printers_.push_back(DefaultPrintProfile());
  chosen_ = printers_[std::min(index, printers_.size() - 1)].name;
  ShowPrinters();
  Save();
  emit profileChanged();
}
