// The bed's height map as the firmware reports it (G29, M420 V): the reader of its reports, the
// difference of two maps and the map's form in the settings file. Plain C++.
//
// The firmware prints a map in one of three forms: bilinear levelling ("Bilinear Leveling Grid:", a
// row of column numbers, then one row per Y index from the front, " =====" for a point not probed),
// mesh levelling ("Mesh Bed Level data:" or "Mesh Bed Leveling ON", "3x3 mesh. Z offset: …",
// "Measured points:", then the same grid with five decimals) and unified levelling ("Bed Topography
// Report:" with the corner coordinates and rows from the back, "|" separators, the nozzle's cell in
// "[ ]" and " . " for a missing point; "Bed Topography Report for CSV:" with tab-separated rows from
// the back and "NAN").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The probed area's corners in bed coordinates, mm.
struct TMeshArea {
  double MinX = 0;
  double MinY = 0;
  double MaxX = 0;
  double MaxY = 0;
};

struct TBedMesh {
  int Columns = 0;  // points along X, left to right
  int Rows = 0;     // points along Y, front (row 0) to back
  // Heights in mm, row by row from the front; a point not probed holds nothing.
  std::vector<std::optional<double>> Z;
  // Where the points lie, when the report says so (only unified levelling prints its corners).
  std::optional<TMeshArea> Area;

  std::optional<double> At(int column, int row) const {
    return Z[static_cast<size_t>(row * Columns + column)];
  }
  bool Empty() const { return Columns == 0 || Rows == 0; }
};

// Lowest and highest point probed; nothing when no point was.
struct TMeshSpan {
  double Min = 0;
  double Max = 0;
};
std::optional<TMeshSpan> MeshSpan(const TBedMesh& mesh);

// What the replies to a mesh request said besides (or instead of) a map.
enum class TMeshReplyNote {
  kNone,
  kInvalidMesh,     // "Invalid mesh." (M420 V with no valid mesh)
  kNoData,          // "Mesh Bed Leveling has no data."
  kLevelingOff,     // "echo:Bed Leveling OFF"
  kUnknownCommand,  // the firmware has no levelling: "echo:Unknown command: "G29""
  kNotHomed,        // "echo:Home XYZ First": G29 wants the axes homed
};

// Reads the printer's lines one by one. Temperature reports, "busy" lines and other "echo:" lines
// may come between the rows of a map: they neither end nor spoil it. A later map replaces an earlier
// one; the subdivided grid printed after a bilinear one is not taken (the measured grid is the first).
class TBedMeshReader {
 public:
  void Feed(std::string_view line);

  // The last whole map read; nothing when none was (or its rows did not fit together).
  std::optional<TBedMesh> Mesh() const;
  // The most telling note seen: an unknown command before homing wanted before an invalid mesh
  // before no data before levelling off.
  TMeshReplyNote Note() const;

 private:
  enum class State { kIdle, kGridHeader, kGridRows, kSkipGrid, kTopography, kTopographyCsv };

  void StartMap(State state);
  void FinishMap();
  bool ReadGridRow(std::string_view line);
  bool ReadTopographyLine(std::string_view line);
  bool ReadCsvRow(std::string_view line);

  State state_ = State::kIdle;
  // The map being read: rows by their Y index (filled as they come), or in the order printed.
  int columns_ = 0;
  std::vector<std::pair<int, std::vector<std::optional<double>>>> rows_;
  std::vector<std::pair<double, double>> corners_;
  bool broken_ = false;
  std::optional<TBedMesh> mesh_;
  bool unknownCommand_ = false;
  bool notHomed_ = false;
  bool invalidMesh_ = false;
  bool noData_ = false;
  bool levelingOff_ = false;
};

// Reads a whole reply.
TBedMeshReader ReadBedMesh(const std::vector<std::string>& lines);

// Point by point `after` − `before`; nothing when their grids differ in size. A point missing in
// either is missing in the difference.
std::optional<TBedMesh> MeshDifference(const TBedMesh& after, const TBedMesh& before);

// A map with the time it was taken, as one line of the settings file:
// "<time>|<columns>x<rows>|<z>,<z>,…" (heights in mm from the front row, an empty field for a
// missing point). The time is kept as given (no "|" in it).
std::string MeshToSettingsText(const TBedMesh& mesh, const std::string& time);
struct TStoredMesh {
  TBedMesh Mesh;
  std::string Time;
};
std::optional<TStoredMesh> MeshFromSettingsText(std::string_view text);
