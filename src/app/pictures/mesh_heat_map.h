// The bed's height map on the page "Калибровка стола", seen from above with the front edge at the
// bottom: one cell per probed point coloured by its height on a scale centred on 0 (blue below, red
// above), its value written in it, a point not probed hatched grey and marked "нет", and the scale
// beside the grid.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "tools/bed_mesh.h"

class TMeshHeatMap : public QWidget {
  Q_OBJECT

 public:
  explicit TMeshHeatMap(QWidget* parent = nullptr);

  // The map to draw (nothing: an empty frame with `emptyText`).
  void Show(const std::optional<TBedMesh>& mesh, const QString& emptyText);
  const std::optional<TBedMesh>& Shown() const { return mesh_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<TBedMesh> mesh_;
  QString emptyText_;
};

// The colour of `height` on a scale from -limit (blue) through 0 (white) to +limit (red).
QColor HeightColour(double height, double limit);
