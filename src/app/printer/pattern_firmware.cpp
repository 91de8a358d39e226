// The firmware side of a calibration print; see pattern_firmware.h.
#include "app/printer/pattern_firmware.h"

#include <QStringList>
#include <string>
#include <vector>

#include "link/connect.h"
#include "link/reply_watch.h"

namespace {

// The facts the lines of the printer tell while `ask` runs.
template <typename Ask>
TFirmwareFacts Collect(Ask ask) {
  TFirmwareFacts facts;
  const TReplyWatch watch([&facts](const std::string& line) { ReadFirmwareFactLine(line, facts); });
  ask();
  return facts;
}

QString ByHand(const std::vector<std::string>& commands) {
  QStringList list;
  for (const std::string& command : commands) list << QString::fromStdString(command);
  return list.join(QStringLiteral(", "));
}

}  // namespace

TFirmwareFacts AskFirmwareFacts() {
  if (!PrinterOnline) throw AbortException();
  return Collect([] {
    SendGCodeWaitInTurn("M115", kFirmwareFactsReplyMs);
    SendGCodeWaitInTurn("M503", kFirmwareFactsReplyMs);
    // Without parameters M900 reports K where the firmware knows it, and is refused where it does not.
    SendGCodeWaitInTurn("M900", kFirmwareFactsReplyMs);
  });
}

QString PatternFirmwareRefusal(PatternKind kind, const TPrintProfile& profile, const TFirmwareFacts& facts) {
  return QString::fromStdString(PatternFirmwareFault(kind, profile, facts));
}

QString RestoreFirmwareSettings(PatternKind kind, const TFirmwareFacts& before) {
  const std::vector<std::string> commands = FirmwareRestoreCommands(kind, before);
  if (commands.empty()) return QString::fromStdString(FirmwareRestoreReport(kind, before, before));
  const QString offline =
      QStringLiteral("Нет подключения к принтеру: настройки прошивки не восстановлены. Отправьте вручную: %1.")
          .arg(ByHand(commands));
  if (!PrinterOnline) return offline;
  try {
    for (const std::string& command : commands) SendGCodeWaitInTurn(command, kFirmwareFactsReplyMs);
    const TFirmwareFacts after = Collect([] { SendGCodeWaitInTurn("M503", kFirmwareFactsReplyMs); });
    return QString::fromStdString(FirmwareRestoreReport(kind, before, after));
  } catch (const AbortException&) {
    return offline;
  }
}
