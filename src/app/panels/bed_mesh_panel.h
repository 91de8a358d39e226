// The bed map on the page "Калибровка стола": "Снять сетку" probes it (G29, homing first when the
// printer has not been homed since it came online), "Показать сохранённую" reads the one the printer
// holds (M420 V). The map is drawn with its lowest and highest point, and each bed screw gets the
// turn that brings it to the reference screw's height. The screws, the probed area, the thread and
// the turn that raises the bed are window settings; so are the last map and the one before it, each
// with its time, to show the change a turn of the screws made.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/reply_watch.h"
#include "tools/bed_mesh.h"
#include "tools/bed_screws.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class TMeshHeatMap;

class TBedMeshPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TBedMeshPanel(QWidget* parent);

  // The map (back row first) and the screw table as "Копировать" puts them on the clipboard; empty
  // while there is no map.
  QString ReportText() const;
  // "Сохранить…" without its dialog: the same text as a CSV file in UTF-8. False after the error box.
  bool SaveReport(const QString& path);

 private:
  void ProbeClick();
  void ShowStoredClick();
  // Runs `job` as the printer's one long job `name`, with the stop button on; refused with a notice
  // while the printer is offline or busy with another.
  void RunJob(const std::string& name, const std::function<void()>& job);
  // "G28"; true once the printer has homed.
  bool Home();
  // "M420 V": the map the printer holds.
  void ReadStoredMap();
  void CopyClick();
  void SaveClick();
  // Sends the command and waits for it while the printer says it is busy; its reply lines go to
  // `reader`. False (after a notice) when it did not end with its "ok".
  bool RunCommand(const std::string& command, uint32_t boundMs, TBedMeshReader& reader);
  // Takes the map read, or tells why there is none. True when there was a map.
  bool TakeReply(const TBedMeshReader& reader, const std::string& command);
  void SetRunning(bool running);
  // Draws the last map (or its difference to the one before) and fills the screw table.
  void Refresh();

  std::optional<TMeshArea> Area() const;
  std::vector<std::optional<TScrew>> Screws() const;
  // The screws and their turns for `mesh`; both empty while an entry does not hold a number.
  struct TScrewReport {
    std::vector<TScrew> Screws;
    std::vector<TScrewTurn> Turns;
  };
  TScrewReport ScrewReport(const TBedMesh& mesh) const;

  QPushButton* probeButton_;
  QPushButton* showButton_;
  QPushButton* stopButton_;
  QPushButton* copyButton_;
  QPushButton* saveButton_;
  QCheckBox* differenceBox_;
  TMeshHeatMap* heatMap_;
  QLabel* spanLabel_;
  QLabel* timeLabel_;
  std::array<QLineEdit*, 4> areaEdits_;  // min X, min Y, max X, max Y
  std::array<QRadioButton*, 4> referenceButtons_;
  std::array<std::array<QLineEdit*, 2>, 4> screwEdits_;  // X, Y of each screw
  std::array<QRadioButton*, 3> threadButtons_;           // M3, M4, M5
  QRadioButton* raiseClockwise_;
  QRadioButton* raiseCounterClockwise_;
  QTableWidget* screwTable_;
  QLineEdit* lastMapEdit_;      // settings: the last map with its time
  QLineEdit* previousMapEdit_;  // settings: the map before it

  bool homedSinceOnline_ = false;
  bool stopRequested_ = false;
  // Homing is forgotten when the printer restarts or the port closes.
  TReplyWatch onlineWatch_;
};
