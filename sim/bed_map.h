// The virtual printer's bed: its shape under the probe, the map G29 measures of it and the reports
// of that map in the three forms Marlin prints (bilinear levelling, mesh levelling, unified levelling
// in its human and CSV forms). Plain C++.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class SimMeshFormat { kBilinear, kMesh, kUnified, kNone };

struct SimBed {
  SimMeshFormat format = SimMeshFormat::kBilinear;
  // The shape, in mm: the rise from the probed area's centre to its right edge and to its back edge,
  // and the bow: how much higher its corners are than the tilt alone makes them.
  double tiltXMm = 0.18;
  double tiltYMm = -0.09;
  double bowMm = 0.2;
  int points = 3;                            // per axis
  bool stored = false;                       // a map is in the EEPROM from the start
  std::vector<std::pair<int, int>> missing;  // points (column, row from the front) not probed
  bool reportsBetweenRows = false;           // a temperature report and a busy line between map rows
};

// The probed area: a 10 mm margin inside the axes' travel.
struct SimProbedArea {
  double minX, minY, maxX, maxY;
};
SimProbedArea ProbedArea(double maxXMm, double maxYMm);

// The bed's height at x, y (mm): zero at the probed area's centre.
double SimBedHeight(const SimBed& bed, const SimProbedArea& area, double x, double y);

// The measured map, row by row from the front; missing points hold nothing.
std::vector<std::optional<double>> SimMeasuredMap(const SimBed& bed, const SimProbedArea& area);

// How a report is asked for.
enum class SimMapForm { kBilinearGrid, kMeshReport, kTopography, kTopographyCsv };
// The report's lines for the map `z` (`points` per axis, from the front row). `nozzleCell` (column,
// row) is marked in the topography; `between` goes after every row but the last.
std::vector<std::string> SimMapReport(const std::vector<std::optional<double>>& z, int points,
                                      const SimProbedArea& area, SimMapForm form,
                                      std::pair<int, int> nozzleCell,
                                      const std::vector<std::string>& between);
