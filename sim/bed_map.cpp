// The virtual printer's bed (see bed_map.h). The reports follow Marlin's print_2d_array (bilinear and
// mesh levelling) and unified levelling's display_map character for character.
#include "sim/bed_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Taken off each of the four sides by ProbedArea, so a 235 by 235 bed is probed from 10 to 225 on
// both axes.
constexpr double kProbeMarginMm = 10.0;

// A negative value brings its own minus sign, while a plus has to be added by the caller.
std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The count must not be negative: the cast would turn it into an enormous length.
std::string Spaces(int count) {
  return std::string(static_cast<std::size_t>(count), ' ');
}

// Index, then the heights from the front row, as print_2d_array prints them.
std::vector<std::string> Grid(const std::vector<std::optional<double>>& z, int points, int decimals,
                              const std::vector<std::string>& between) {
  std::vector<std::string> lines;
  std::string header;
  // Each column is decimals + 4 characters wide, as the cells below are; from index 10 on, one
  // space fewer makes room for the second digit.
  for (int x = 0; x < points; ++x) header += Spaces(decimals + (x < 10 ? 3 : 2)) + std::to_string(x);
  lines.push_back(header);
  for (int y = 0; y < points; ++y) {
    std::string row = (y < 10 ? " " : "") + std::to_string(y);
    for (int x = 0; x < points; ++x) {
      const std::optional<double>& value = z[static_cast<std::size_t>(y * points + x)];
      row += ' ';
      // A missing point fills the width of a measured one: with 3 decimals, " =====" stands where
      // "+0.123" would. Zero counts as positive here.
      row +=
          value ? (*value >= 0 ? "+" : "") + Fixed(*value, decimals) : " " + std::string(decimals + 2, '=');
    }
    lines.push_back(row);
    if (y + 1 < points) lines.insert(lines.end(), between.begin(), between.end());
  }
  return lines;
}

// "(  0,235)" with the leading spaces: integers padded to three places.
std::string Corner(int spaces, double x, double y) {
  // Wider numbers are not cut: 7 becomes "  7", 225 stays as it is, and 1000 makes the corner one
  // character longer.
  auto padded = [](int value) {
    return std::string(value < 100 ? (value < 10 ? "  " : " ") : "") + std::to_string(value);
  };
  return Spaces(spaces) + "(" + padded(static_cast<int>(x)) + "," + padded(static_cast<int>(y)) + ")";
}

std::string ColumnLabels(int points) {
  std::string labels = Spaces(7);
  for (int i = 0; i < points; ++i) labels += (i < 10 ? " " : "") + std::to_string(i) + Spaces(6);
  return labels;
}

std::vector<std::string> Topography(const std::vector<std::optional<double>>& z, int points,
                                    const SimProbedArea& area, std::pair<int, int> nozzle, bool csv,
                                    const std::vector<std::string>& between) {
  // A corner with three-digit places takes 9 characters, so with 3 points the line is 4 + 9 + 6 +
  // 9 = 28 long: the 4 of the row prefix plus 8 per point.
  const int twixt = 8 * points - 18;
  std::vector<std::string> lines{""};
  if (csv) {
    lines.insert(lines.end(), {"Bed Topography Report for CSV:", ""});
  } else {
    lines.insert(lines.end(), {"Bed Topography Report:", "",
                               Corner(4, area.minX, area.maxY) + Corner(twixt, area.maxX, area.maxY),
                               ColumnLabels(points)});
  }
  // The back row comes first, so maxY is at the top as in the corner labels; the CSV form keeps
  // this order too.
  for (int j = points - 1; j >= 0; --j) {
    std::string row = csv ? "" : (j < 10 ? " " : "") + std::to_string(j) + " |";
    for (int i = 0; i < points; ++i) {
      const std::optional<double>& value = z[static_cast<std::size_t>(j * points + i)];
      // The pair is column, then row; one outside the grid marks no cell.
      const bool here = std::make_pair(i, j) == nozzle;
      if (!csv) row += here ? '[' : ' ';
      if (!value) {
        row += csv ? "NAN" : "  .   ";
      } else {
        // The sign follows the unrounded height: 0.001 prints as "+0.00", an exact zero as "
        // 0.00".
        if (!csv && *value >= 0) row += *value > 0 ? '+' : ' ';
        row += Fixed(*value, 2);
      }
      if (csv && i + 1 < points) row += '\t';
      if (!csv) row += here ? ']' : ' ';
    }
    lines.push_back(row);
    if (j > 0 && !csv) lines.push_back("   |");
    if (j > 0) lines.insert(lines.end(), between.begin(), between.end());
  }
  if (!csv) {
    lines.insert(lines.end(), {ColumnLabels(points),
                               Corner(4, area.minX, area.minY) + Corner(twixt, area.maxX, area.minY), ""});
  }
  return lines;
}

}  // namespace

SimProbedArea ProbedArea(double maxXMm, double maxYMm) {
  return {kProbeMarginMm, kProbeMarginMm, maxXMm - kProbeMarginMm, maxYMm - kProbeMarginMm};
}

// u and v run from -1 to 1 across the area, so the centre is at 0 and the maxX, maxY corner at
// tiltX + tiltY + bow. The area needs a width and depth other than zero.
double SimBedHeight(const SimBed& bed, const SimProbedArea& area, double x, double y) {
  const double u = (x - (area.minX + area.maxX) / 2) / ((area.maxX - area.minX) / 2);
  const double v = (y - (area.minY + area.maxY) / 2) / ((area.maxY - area.minY) / 2);
  return bed.tiltXMm * u + bed.tiltYMm * v + bed.bowMm * (u * u + v * v) / 2;
}

std::vector<std::optional<double>> SimMeasuredMap(const SimBed& bed, const SimProbedArea& area) {
  std::vector<std::optional<double>> z;
  // Points stand at both ends of the area, hence one interval fewer than points; the floor of 1
  // avoids dividing by zero for a single point, which lands on the minimum corner.
  const int cells = std::max(1, bed.points - 1);
  for (int row = 0; row < bed.points; ++row) {
    for (int column = 0; column < bed.points; ++column) {
      const bool missing =
          std::find(bed.missing.begin(), bed.missing.end(), std::make_pair(column, row)) != bed.missing.end();
      // With 5 points from 10 to 225, column 1 is at 10 + 215 * 1 / 4 = 63.75.
      const double x = area.minX + (area.maxX - area.minX) * column / cells;
      const double y = area.minY + (area.maxY - area.minY) * row / cells;
      z.push_back(missing ? std::nullopt : std::optional<double>(SimBedHeight(bed, area, x, y)));
    }
  }
  return z;
}

// `z` must hold points * points heights, front row first, as SimMeasuredMap returns them for the
// same point count; the indexing is unchecked. Only the topography forms use the area and the
// nozzle's cell.
std::vector<std::string> SimMapReport(const std::vector<std::optional<double>>& z, int points,
                                      const SimProbedArea& area, SimMapForm form,
                                      std::pair<int, int> nozzleCell,
                                      const std::vector<std::string>& between) {
  switch (form) {
    case SimMapForm::kBilinearGrid: {
      std::vector<std::string> lines{"Bilinear Leveling Grid:"};
      const std::vector<std::string> grid = Grid(z, points, 3, between);
      lines.insert(lines.end(), grid.begin(), grid.end());
      return lines;
    }
    case SimMapForm::kMeshReport: {
      const std::string size = std::to_string(points);
      std::vector<std::string> lines{size + "x" + size + " mesh. Z offset: 0.00000", "Measured points:"};
      const std::vector<std::string> grid = Grid(z, points, 5, between);
      lines.insert(lines.end(), grid.begin(), grid.end());
      return lines;
    }
    case SimMapForm::kTopography:
    case SimMapForm::kTopographyCsv:
      return Topography(z, points, area, nozzleCell, form == SimMapForm::kTopographyCsv, between);
  }
  return {};
}
