// The bed map reader and what the bed page computes from its map. The input's lines (cut at LF) are
// read as one reply, and the lines up to a cut as an earlier one; the screws come from the input's
// last bytes (the seeds, the unit tests' transcripts, end in a line of them: four screws near the
// corners of a 235 mm bed). Beyond not crashing:
// - a map holds a finite height or a missing point for each of its columns × rows, and its corners,
//   when given, are finite;
// - the span is there exactly when a point is, and holds every point;
// - each screw's height lies within the span (it is a weighted mean of the points around it), the
//   reference screw has no difference, and the turn cancels the difference in the thread's pitch;
// - the difference of two maps exists exactly for grids of the same size, point by point;
// - a map kept in the settings file reads back with its size, missing points and heights to the
//   written five decimals; any line read as a stored map has as many points as its size says.
#include "tools/bed_mesh.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "tools/bed_screws.h"

namespace {

bool Near(double a, double b, double tolerance) {
  return std::fabs(a - b) <= tolerance * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

void CheckWhole(const TBedMesh& mesh) {
  FUZZ_CHECK(mesh.Columns > 0 && mesh.Rows > 0, "a map has points");
  FUZZ_CHECK(mesh.Z.size() == static_cast<size_t>(mesh.Columns) * static_cast<size_t>(mesh.Rows),
             "a map holds one entry per column and row");
  for (const std::optional<double>& z : mesh.Z) FUZZ_CHECK(!z || std::isfinite(*z), "heights are finite");
}

void CheckMap(const TBedMesh& mesh) {
  CheckWhole(mesh);
  if (mesh.Area) {
    const TMeshArea& area = *mesh.Area;
    FUZZ_CHECK(std::isfinite(area.MinX) && std::isfinite(area.MinY) && std::isfinite(area.MaxX) &&
                   std::isfinite(area.MaxY),
               "the probed area's corners are finite");
  }
}

void CheckSpan(const TBedMesh& mesh, const std::optional<TMeshSpan>& span) {
  const bool anyPoint =
      std::any_of(mesh.Z.begin(), mesh.Z.end(), [](const auto& z) { return z.has_value(); });
  FUZZ_CHECK(span.has_value() == anyPoint, "a span exactly when a point was probed");
  if (!span) return;
  FUZZ_CHECK(span->Min <= span->Max, "the span's lowest point is not above its highest");
  for (const std::optional<double>& z : mesh.Z) {
    FUZZ_CHECK(!z || (*z >= span->Min && *z <= span->Max), "the span holds every point");
  }
}

// What the bed page adds to a map: its own area (taken when the report gives none), the screws as
// entered (mm), the reference screw, the thread and which way raises the bed.
struct ScrewSetup {
  TMeshArea area;
  std::vector<TScrew> screws;
  size_t reference = 0;
  TScrewThread thread = TScrewThread::kM3;
  TTurnDirection raises = TTurnDirection::kClockwise;
};

// A position in mm from two bytes: -1000 to 1000 in steps of 1/32 mm.
double Millimetres(FuzzedDataProvider& provider) {
  return (provider.ConsumeIntegral<uint16_t>() - 32768) / 32.0;
}

// Taken from the input's end, so a transcript at its start stays readable.
ScrewSetup ConsumeScrewSetup(FuzzedDataProvider& provider) {
  ScrewSetup setup;
  setup.area = {Millimetres(provider), Millimetres(provider), Millimetres(provider), Millimetres(provider)};
  setup.screws.resize(provider.ConsumeIntegralInRange<size_t>(0, 5));
  for (TScrew& screw : setup.screws) {
    screw.Name = "screw";
    screw.X = Millimetres(provider);
    screw.Y = Millimetres(provider);
  }
  setup.reference = provider.ConsumeIntegralInRange<size_t>(0, setup.screws.size());
  setup.thread = static_cast<TScrewThread>(provider.ConsumeIntegralInRange(0, 2));
  setup.raises = provider.ConsumeBool() ? TTurnDirection::kClockwise : TTurnDirection::kCounterClockwise;
  return setup;
}

void CheckScrews(const TBedMesh& mesh, const std::optional<TMeshSpan>& span, const ScrewSetup& setup) {
  const TMeshArea area = mesh.Area.value_or(setup.area);
  const std::vector<TScrew>& screws = setup.screws;
  const size_t reference = setup.reference;
  const TScrewThread thread = setup.thread;
  const TTurnDirection raises = setup.raises;
  const TTurnDirection lowers =
      raises == TTurnDirection::kClockwise ? TTurnDirection::kCounterClockwise : TTurnDirection::kClockwise;

  const std::vector<TScrewTurn> turns = ScrewTurns(mesh, area, screws, reference, thread, raises);
  FUZZ_CHECK(turns.size() == screws.size(), "one turn per screw");
  const bool baseKnown = reference < turns.size() && turns[reference].Height;
  for (size_t at = 0; at < turns.size(); ++at) {
    const TScrewTurn& turn = turns[at];
    FUZZ_CHECK(turn.Reference == (at == reference), "only the reference screw is the reference");
    if (turn.Height) {
      FUZZ_CHECK(span && std::isfinite(*turn.Height), "a screw's height comes from probed points");
      const double slack = 1e-9 * std::max(1.0, std::max(std::fabs(span->Min), std::fabs(span->Max)));
      FUZZ_CHECK(*turn.Height >= span->Min - slack && *turn.Height <= span->Max + slack,
                 "a screw's height lies within the span");
    }
    FUZZ_CHECK(turn.Difference.has_value() == (baseKnown && turn.Height.has_value()),
               "a difference exactly when the screw and the reference have heights");
    if (!turn.Difference) continue;
    if (turn.Reference) FUZZ_CHECK(*turn.Difference == 0, "the reference screw needs no turn");
    FUZZ_CHECK(turn.Level == (std::fabs(*turn.Difference) <= kScrewLevelToleranceMm),
               "level within the tolerance");
    FUZZ_CHECK(Near(turn.Turns * ThreadPitchMm(thread), std::fabs(*turn.Difference), 1e-12),
               "the turns cancel the difference in the thread's pitch");
    if (*turn.Difference > 0) FUZZ_CHECK(turn.Direction == lowers, "a screw above the reference goes down");
    if (*turn.Difference < 0) FUZZ_CHECK(turn.Direction == raises, "a screw below the reference goes up");
    FUZZ_CHECK(!TurnText(turn).empty(), "every turn is told");
  }
  const std::string report = MeshReportText(mesh, screws, turns);
  FUZZ_CHECK(
      std::count(report.begin(), report.end(), '\n') == mesh.Rows + 2 + static_cast<long>(screws.size()),
      "the report has a line per row, a blank line, the table's head and a line per screw");
}

void CheckDifference(const TBedMesh& after, const TBedMesh& before) {
  const std::optional<TBedMesh> difference = MeshDifference(after, before);
  FUZZ_CHECK(difference.has_value() == (after.Columns == before.Columns && after.Rows == before.Rows),
             "a difference exactly for grids of the same size");
  if (!difference) return;
  CheckWhole(*difference);
  FUZZ_CHECK(difference->Columns == after.Columns && difference->Rows == after.Rows,
             "the difference has the maps' grid");
  for (size_t point = 0; point < after.Z.size(); ++point) {
    const std::optional<double>& a = after.Z[point];
    const std::optional<double>& b = before.Z[point];
    const std::optional<double>& d = difference->Z[point];
    FUZZ_CHECK(d.has_value() == (a && b), "a point of the difference exactly where both maps have one");
    if (d) FUZZ_CHECK(*d == *a - *b, "the difference is taken point by point");
  }
}

void CheckStored(const TBedMesh& mesh) {
  const std::string text = MeshToSettingsText(mesh, "2024-05-01T10:20:30");
  const std::optional<TStoredMesh> stored = MeshFromSettingsText(text);
  FUZZ_CHECK(stored.has_value(), "a written map reads back");
  FUZZ_CHECK(stored->Time == "2024-05-01T10:20:30", "the time reads back");
  FUZZ_CHECK(stored->Mesh.Columns == mesh.Columns && stored->Mesh.Rows == mesh.Rows, "the size reads back");
  FUZZ_CHECK(stored->Mesh.Z.size() == mesh.Z.size(), "every point reads back");
  for (size_t point = 0; point < mesh.Z.size(); ++point) {
    const std::optional<double>& z = mesh.Z[point];
    const std::optional<double>& back = stored->Mesh.Z[point];
    FUZZ_CHECK(back.has_value() == z.has_value(), "a missing point stays missing");
    if (z)
      FUZZ_CHECK(std::fabs(*back - *z) <= 5e-6 + std::fabs(*z) * 1e-15,
                 "a height reads back to five decimals");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const ScrewSetup setup = ConsumeScrewSetup(provider);
  const auto cutByte = provider.ConsumeIntegral<uint8_t>();
  const std::string text = provider.ConsumeRemainingBytesAsString();
  std::vector<std::string> lines;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const size_t cut = cutByte % (lines.size() + 1);

  TBedMeshReader reader;
  TBedMeshReader earlier;
  for (size_t at = 0; at < lines.size(); ++at) {
    reader.Feed(lines[at]);
    if (at < cut) earlier.Feed(lines[at]);
  }
  for (const std::string& line : lines) {
    if (const std::optional<TStoredMesh> stored = MeshFromSettingsText(line)) CheckWhole(stored->Mesh);
  }

  const std::optional<TBedMesh> mesh = reader.Mesh();
  if (!mesh) return 0;
  CheckMap(*mesh);
  const std::optional<TMeshSpan> span = MeshSpan(*mesh);
  CheckSpan(*mesh, span);
  CheckScrews(*mesh, span, setup);
  CheckDifference(*mesh, *mesh);
  if (const std::optional<TBedMesh> before = earlier.Mesh()) {
    CheckMap(*before);
    CheckDifference(*mesh, *before);
  }
  CheckStored(*mesh);
  return 0;
}
