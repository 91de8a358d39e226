// The port entry of the control desk: the list of present serial ports it offers (labelled, USB
// adapters first, opened by its arrow button or the Down key, kept current while no port is open),
// the port a first start proposes, the mark on a saved port whose device is gone, and the baud rate
// entry greyed while the entry holds a network address.
#pragma once

#include <QObject>
#include <QPalette>
#include <QString>
#include <vector>

#include "link/port_list.h"

class QCompleter;
class QLineEdit;
class QStandardItemModel;
class QTimer;

class TPortEntry : public QObject {
  Q_OBJECT

 public:
  // How often the present ports are looked at while no port is open.
  static constexpr int kPollMs = 1500;

  TPortEntry(QLineEdit* port, QLineEdit* baudRate, QObject* parent);

  // The settings have been read: an entry still empty had no saved port and gets the first start's.
  void SettingsLoaded();
  // Opens the list of every present port, whatever the entry holds.
  void ShowAllPorts();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Looks at the present ports again: the list and the mark follow them.
  void Refresh();
  void ShowPorts(std::vector<TSerialPortFacts> present);
  void TextChanged();
  void UpdateMark();
  void Poll();
  void OfferPortsIfMarked();

  QLineEdit* port_;
  QLineEdit* baudRate_;
  QCompleter* completer_;
  QStandardItemModel* choices_;
  QTimer* poll_;
  std::vector<TSerialPortFacts> present_;
  bool marked_ = false;  // the entry names a serial device that is not there
  QPalette unmarkedPalette_;
  QString unmarkedToolTip_;
};
