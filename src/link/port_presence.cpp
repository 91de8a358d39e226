#include "link/port_presence.h"

#include <QFileInfo>
#include <QSerialPortInfo>

QString ListedComPortName(const QString& typedName) {
  QString name = typedName.trimmed();
  for (const QLatin1StringView prefix : {QLatin1StringView("\\\\.\\"), QLatin1StringView("//./")}) {
    if (name.startsWith(prefix)) name.remove(0, prefix.size());
  }
  return name.toUpper();
}

bool ComPortListed(const QString& typedName, const QStringList& listedNames) {
  const QString wanted = ListedComPortName(typedName);
  for (const QString& listed : listedNames) {
    if (ListedComPortName(listed) == wanted) return true;
  }
  return false;
}

bool PortDeviceGone(const QString& typedName) {
#ifdef Q_OS_WIN
  // An unplugged USB adapter's COM port leaves the system's list of serial ports.
  QStringList listed;
  for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) listed << port.portName();
  return !ComPortListed(typedName, listed);
#else
  // An unplugged adapter's node leaves /dev, and a pseudo-terminal's leaves /dev/pts when its other
  // end closes. A bare name is looked for in /dev, as QSerialPort opens it.
  return !QFileInfo::exists(typedName.startsWith('/') ? typedName : QStringLiteral("/dev/") + typedName);
#endif
}

std::vector<TSerialPortFacts> PresentSerialPorts() {
  std::vector<TSerialPortFacts> present;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    present.push_back({info.portName().toStdString(), info.systemLocation().toStdString(),
                       info.description().toStdString(), info.manufacturer().toStdString(),
                       info.hasVendorIdentifier()});
  }
  return present;
}
