// Levelling a bed by its screws: the map's height at each screw, the turn that brings each screw to
// the reference screw's height, and the map with that table as text (to copy or save). Plain C++.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/bed_mesh.h"

// Height of the map at bed position x, y (mm): bilinear between the four points around it, held flat
// beyond the grid's edge. Nothing when a point it needs was not probed.
std::optional<double> MeshHeightAt(const TBedMesh& mesh, const TMeshArea& area, double x, double y);

struct TScrew {
  std::string Name;
  double X = 0;  // mm
  double Y = 0;
};

// Thread pitch of the usual bed screws, mm per turn: M3 0.5, M4 0.7, M5 0.8.
enum class TScrewThread { kM3, kM4, kM5 };
double ThreadPitchMm(TScrewThread thread);

enum class TTurnDirection { kClockwise, kCounterClockwise };

// A screw closer than this to the reference's height needs no turn, mm.
inline constexpr double kScrewLevelToleranceMm = 0.02;

struct TScrewTurn {
  std::optional<double> Height;      // the map at the screw, mm
  std::optional<double> Difference;  // above the reference screw, mm
  bool Reference = false;
  bool Level = false;  // within the tolerance
  double Turns = 0;    // that cancel the difference
  TTurnDirection Direction = TTurnDirection::kClockwise;
};

// For each screw: its height and the turn that brings it to the reference screw's height. A screw
// above the reference goes down, which is the other way from `raises` (the turn that raises the bed).
std::vector<TScrewTurn> ScrewTurns(const TBedMesh& mesh, const TMeshArea& area,
                                   const std::vector<TScrew>& screws, size_t reference, TScrewThread thread,
                                   TTurnDirection raises);

// "опорный", "в пределах 0.02 мм", "0.45 об. (162°) по часовой", or "нет данных" where the map has a
// point missing under the screw.
std::string TurnText(const TScrewTurn& turn);

// The map as the bed lies before the user: one line per row, the back row first, heights in mm with
// three decimals separated by tabs ("нет" for a missing point); then a blank line and the screw table.
std::string MeshReportText(const TBedMesh& mesh, const std::vector<TScrew>& screws,
                           const std::vector<TScrewTurn>& turns);

// A height in mm with three decimals and no "-0.000".
std::string MillimetreText(double mm);
