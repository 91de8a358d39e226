/*
 * Works out how far to turn each bed screw from a height map, and words the result for display.
 * MeshHeightAt interpolates the map at each screw, ScrewTurns compares those heights with the
 * reference screw's and converts the differences through the thread pitch, and the text functions
 * format what it found. A screw or reference without a height yields no turn instead of a guessed
 * one.
 */
#include "tools/bed_screws.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Fractional grid index of a position along one axis, held at the grid's ends.
double GridIndex(double position, double min, double max, int points) {
  // A single point or an area without extent has no scale; index 0 also avoids dividing by zero.
  if (points < 2 || max <= min) return 0;
  // Five points over 0 to 200 put position 50 at 0.25 × 4 = 1.
  return std::clamp((position - min) / (max - min), 0.0, 1.0) * (points - 1);
}

std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

std::optional<double> MeshHeightAt(const TBedMesh& mesh, const TMeshArea& area, double x, double y) {
  if (mesh.Empty()) return std::nullopt;
  const double column = GridIndex(x, area.MinX, area.MaxX, mesh.Columns);
  const double row = GridIndex(y, area.MinY, area.MaxY, mesh.Rows);
  const int left = std::min(static_cast<int>(column), mesh.Columns - 1);
  const int front = std::min(static_cast<int>(row), mesh.Rows - 1);
  // Shares of the far neighbours: column 1.25 weighs column 1 by 0.75 and column 2 by 0.25.
  const double across = column - left;
  const double back = row - front;
  double height = 0;
  // Only the points with a weight are needed: on a grid line or at a point the others may be missing.
  for (int dy = 0; dy <= 1; ++dy) {
    for (int dx = 0; dx <= 1; ++dx) {
      const double weight = (dx ? across : 1 - across) * (dy ? back : 1 - back);
      if (weight == 0) continue;
      const std::optional<double> z =
          mesh.At(std::min(left + dx, mesh.Columns - 1), std::min(front + dy, mesh.Rows - 1));
      if (!z) return std::nullopt;
      height += weight * *z;
    }
  }
  return height;
}

double ThreadPitchMm(TScrewThread thread) {
  switch (thread) {
    case TScrewThread::kM3:
      return 0.5;
    case TScrewThread::kM4:
      return 0.7;
    case TScrewThread::kM5:
      return 0.8;
  }
  return 0.5;
}

std::vector<TScrewTurn> ScrewTurns(const TBedMesh& mesh, const TMeshArea& area,
                                   const std::vector<TScrew>& screws, size_t reference, TScrewThread thread,
                                   TTurnDirection raises) {
  std::vector<TScrewTurn> turns;
  for (const TScrew& screw : screws) {
    TScrewTurn& turn = turns.emplace_back();
    turn.Height = MeshHeightAt(mesh, area, screw.X, screw.Y);
  }
  // A reference outside the list or without a height leaves every screw without a difference.
  const std::optional<double> base = reference < turns.size() ? turns[reference].Height : std::nullopt;
  const TTurnDirection lowers =
      raises == TTurnDirection::kClockwise ? TTurnDirection::kCounterClockwise : TTurnDirection::kClockwise;
  for (size_t at = 0; at < turns.size(); ++at) {
    TScrewTurn& turn = turns[at];
    turn.Reference = at == reference;
    if (!turn.Height || !base) continue;
    turn.Difference = *turn.Height - *base;
    turn.Level = std::fabs(*turn.Difference) <= kScrewLevelToleranceMm;
    // One full turn moves the bed by one pitch: 0.25 mm on M4 is 0.25 / 0.7, about 0.357 turns.
    turn.Turns = std::fabs(*turn.Difference) / ThreadPitchMm(thread);
    // A point above the reference has to come down.
    turn.Direction = *turn.Difference > 0 ? lowers : raises;
  }
  return turns;
}

std::string TurnText(const TScrewTurn& turn) {
  // Tested first, because the reference's own difference is 0 and would read as within tolerance.
  if (turn.Reference) return "опорный";
  if (!turn.Difference) return "нет данных";
  if (turn.Level) return "в пределах " + Fixed(kScrewLevelToleranceMm, 2) + " мм";
  // Taken from the unrounded turns: 0.357 gives 129°, where the printed 0.36 would give 130°.
  const long degrees = std::lround(turn.Turns * 360);
  return Fixed(turn.Turns, 2) + " об. (" + std::to_string(degrees) + "°) " +
         (turn.Direction == TTurnDirection::kClockwise ? "по часовой" : "против часовой");
}

std::string MillimetreText(double mm) {
  std::string text = Fixed(mm, 3);
  // A tiny negative such as -0.0004 rounds to "-0.000"; the sign is dropped.
  return text == "-0.000" ? "0.000" : text;
}

std::string MeshReportText(const TBedMesh& mesh, const std::vector<TScrew>& screws,
                           const std::vector<TScrewTurn>& turns) {
  std::string text;
  // The back row goes first, so the table lies as the bed does seen from the front.
  for (int row = mesh.Rows - 1; row >= 0; --row) {
    for (int column = 0; column < mesh.Columns; ++column) {
      if (column > 0) text += '\t';
      const std::optional<double> z = mesh.At(column, row);
      text += z ? MillimetreText(*z) : "нет";
    }
    text += '\n';
  }
  text += "\nВинт\tX, мм\tY, мм\tВысота, мм\tРазница, мм\tПоворот\n";
  // The shorter of the two lists ends the table.
  for (size_t at = 0; at < screws.size() && at < turns.size(); ++at) {
    const TScrewTurn& turn = turns[at];
    text += screws[at].Name + '\t' + Fixed(screws[at].X, 1) + '\t' + Fixed(screws[at].Y, 1) + '\t' +
            (turn.Height ? MillimetreText(*turn.Height) : "нет") + '\t' +
            (turn.Difference ? MillimetreText(*turn.Difference) : "нет") + '\t' + TurnText(turn) + '\n';
  }
  return text;
}
