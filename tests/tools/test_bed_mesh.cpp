// Bed maps as the firmware prints them (bilinear, mesh and unified levelling), with the lines that come
// between their rows; the heights at the screws and the turns that level them; the text to copy.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tools/bed_mesh.h"
#include "tools/bed_screws.h"

namespace {

// The map as the user sees it: rows from the back, heights with three decimals, "-" for a missing
// point, rows separated by " / ".
std::string Picture(const TBedMesh& mesh) {
  // Row 0 is the front of the bed, so counting down puts the back row first.
  std::string text;
  for (int row = mesh.Rows - 1; row >= 0; --row) {
    if (!text.empty()) text += " / ";
    for (int column = 0; column < mesh.Columns; ++column) {
      if (column > 0) text += ' ';
      const std::optional<double> z = mesh.At(column, row);
      text += z ? MillimetreText(*z) : "-";
    }
  }
  return text;
}

// One printed reply with the map and the note expected from it. The name also becomes the gtest
// parameter name, so it must be unique and hold just letters, digits and underscores.
struct TranscriptCase {
  std::string name;
  std::vector<std::string> lines;
  std::string picture;  // empty: no map
  TMeshReplyNote note;
};

// The bed the tests' firmware is given, probed on a 3×3 grid: front row 0.11 0.19 0.47.
const std::string kBed = "-0.070 0.010 0.290 / -0.080 0.000 0.280 / 0.110 0.190 0.470";

// Later tests use entries 0, 2 and 3 by index, so new cases belong after them. The bilinear and
// mesh reports print row 0 first and the unified ones print the back row first, yet both must give
// the same picture. A status line between two rows must not end the map, whereas a row with a
// missing value or a repeated index spoils it. In the subdivided case the first grid is the one
// expected, since the second holds computed points and not probed ones.
const TranscriptCase kTranscripts[] = {
    {"BilinearAfterProbing",
     {"echo:busy: processing", "Bilinear Leveling Grid:", "      0      1      2", " 0 +0.110 +0.190 +0.470",
      " 1 -0.080 +0.000 +0.280", " 2 -0.070 +0.010 +0.290",
      "X:90.00 Y:90.00 Z:5.00 E:0.00 Count X:7249 Y:7249 Z:2000", "ok"},
     kBed,
     TMeshReplyNote::kNone},
    {"BilinearWithReportsBetweenRowsAndAPointNotProbed",
     {"Bilinear Leveling Grid:", "      0      1      2", " 0 +0.110 +0.190 +0.470",
      " T:200.01 /200.00 B:60.00 /60.00 @:64 B@:0", "echo:busy: processing",
      "ok T:200.0 /200.0 B:60.0 /60.0 @:64", " 1 -0.080 ===== +0.280",
      "echo:Settings Stored (614 bytes; crc 1234)", " 2 -0.070 +0.010 +0.290", "ok"},
     "-0.070 0.010 0.290 / -0.080 - 0.280 / 0.110 0.190 0.470",
     TMeshReplyNote::kNone},
    {"BilinearFollowedByItsSubdividedGrid",
     {"Bilinear Leveling Grid:", "      0      1", " 0 +0.100 +0.200", " 1 -0.100 -0.200",
      "Subdivided with CATMULL ROM Leveling Grid:", "        0        1        2",
      " 0 +0.10000 +0.15000 +0.20000", " 1 +0.00000 +0.00000 +0.00000", " 2 -0.10000 -0.15000 -0.20000",
      "echo:Bed Leveling ON", "ok"},
     "-0.100 -0.200 / 0.100 0.200",
     TMeshReplyNote::kNone},
    {"UnifiedTopographyWithTheNozzlesCellAndAMissingPoint",
     {"",
      "Bed Topography Report:",
      "",
      "    (  0,235)              (235,235)",
      "        0      1      2      ",
      "",
      " 2 | -0.07   +0.01   +0.29  ",
      "   |",
      " 1 | -0.08  [ 0.00]   .     ",
      " T:20.00 /0.00 B:20.00 /0.00 @:0 B@:0",
      "   |",
      " 0 | +0.11   +0.19   +0.47  ",
      "        0      1      2      ",
      "    (  0,  0)              (235,  0)",
      "",
      "",
      "Mesh is valid",
      "Storage slot: 0",
      "echo:Bed Leveling ON",
      "echo:Fade Height 10.00",
      "ok"},
     "-0.070 0.010 0.290 / -0.080 0.000 - / 0.110 0.190 0.470",
     TMeshReplyNote::kNone},
    {"UnifiedCsvFromTheBack",
     {"", "Bed Topography Report for CSV:", "", "-0.07\t0.01\t0.29", "echo:busy: processing",
      "-0.08\t0.00\tNAN", "0.11\t0.19\t0.47", "Mesh is valid", "Storage slot: 0", "echo:Bed Leveling OFF",
      "ok"},
     "-0.070 0.010 0.290 / -0.080 0.000 - / 0.110 0.190 0.470",
     TMeshReplyNote::kLevelingOff},
    {"MeshLevellingWithFiveDecimals",
     {"Mesh Bed Level data:", "3x3 mesh. Z offset: 0.00000", "Measured points:",
      "        0        1        2", " 0 +0.11000 +0.19000 +0.47000", " 1 -0.08000 +0.00000 +0.28000",
      " 2 -0.07000 +0.01000 +0.29000", "echo:Bed Leveling OFF", "echo:Fade Height 10.00", "ok"},
     kBed,
     TMeshReplyNote::kLevelingOff},
    {"InvalidMesh", {"echo:Invalid mesh.", "echo:Bed Leveling OFF", "ok"}, "", TMeshReplyNote::kInvalidMesh},
    {"MeshLevellingWithNoData", {"Mesh Bed Leveling has no data.", "ok"}, "", TMeshReplyNote::kNoData},
    {"LevellingOffWithoutAMap", {"echo:Bed Leveling OFF", "ok"}, "", TMeshReplyNote::kLevelingOff},
    {"FirmwareWithoutLevelling",
     {"echo:Unknown command: \"G29\"", "ok"},
     "",
     TMeshReplyNote::kUnknownCommand},
    {"AxesNotHomed", {"echo:Home XYZ First", "ok"}, "", TMeshReplyNote::kNotHomed},
    {"NotHomedOutranksLevellingOff",
     {"echo:Home XYZ First", "echo:Bed Leveling OFF", "ok"},
     "",
     TMeshReplyNote::kNotHomed},
    {"RowWithAValueTooFew",
     {"Bilinear Leveling Grid:", "      0      1      2", " 0 +0.110 +0.190 +0.470", " 1 -0.080 +0.280",
      " 2 -0.070 +0.010 +0.290", "ok"},
     "",
     TMeshReplyNote::kNone},
    {"RowIndexTwice",
     {"Bilinear Leveling Grid:", "      0      1", " 0 +0.110 +0.190", " 0 -0.080 +0.280", "ok"},
     "",
     TMeshReplyNote::kNone},
    // A row read before the column numbers, with fewer cells than they count.
    {"UnifiedRowShorterThanTheColumnsBelowIt",
     {"Bed Topography Report:", "0|", "0"},
     "",
     TMeshReplyNote::kNone},
    {"HeightsThatAreNoNumbers",
     {"Bilinear Leveling Grid:", "      0      1", " 0 nan +inf", "Bed Topography Report for CSV:", "",
      "nan\t0.1", "0.2\tinf", "ok"},
     "",
     TMeshReplyNote::kNone},
};

// gtest finds this overload by argument-dependent lookup and prints the case's name in failure
// messages instead of its raw bytes.
void PrintTo(const TranscriptCase& transcript, std::ostream* out) {
  *out << transcript.name;
}

class TranscriptTest : public testing::TestWithParam<TranscriptCase> {};

// Map and note are checked independently, because one reply can carry both: the unified CSV case
// has a map and also says that levelling is off.
TEST_P(TranscriptTest, ReadsTheMapAndTheNote) {
  const TBedMeshReader reader = ReadBedMesh(GetParam().lines);
  const std::optional<TBedMesh> mesh = reader.Mesh();
  if (GetParam().picture.empty()) {
    // The message is evaluated only when the expectation fails, which is when there is a map to
    // dereference.
    EXPECT_FALSE(mesh) << Picture(*mesh);
  } else {
    ASSERT_TRUE(mesh);
    EXPECT_EQ(Picture(*mesh), GetParam().picture);
  }
  EXPECT_EQ(reader.Note(), GetParam().note);
}

INSTANTIATE_TEST_SUITE_P(Transcripts, TranscriptTest, testing::ValuesIn(kTranscripts),
                         [](const testing::TestParamInfo<TranscriptCase>& info) { return info.param.name; });

TEST(BedMeshReader, UnifiedReportGivesTheProbedArea) {
  // Entry 3 is the unified topography, whose corner labels (0,0) and (235,235) give the area.
  const auto mesh = ReadBedMesh(kTranscripts[3].lines).Mesh();
  ASSERT_TRUE(mesh && mesh->Area);
  EXPECT_DOUBLE_EQ(mesh->Area->MinX, 0);
  EXPECT_DOUBLE_EQ(mesh->Area->MinY, 0);
  EXPECT_DOUBLE_EQ(mesh->Area->MaxX, 235);
  EXPECT_DOUBLE_EQ(mesh->Area->MaxY, 235);
  EXPECT_FALSE(ReadBedMesh(kTranscripts[0].lines).Mesh()->Area) << "a bilinear grid prints no coordinates";
}

// A 3×3 map is followed by a 2×2 one in the same reply. The expected picture has just the four new
// heights, so neither the size nor the points of the first map may linger.
TEST(BedMeshReader, LaterMapReplacesTheEarlierOne) {
  std::vector<std::string> lines = kTranscripts[0].lines;
  lines.insert(lines.end(),
               {"Bilinear Leveling Grid:", "      0      1", " 0 +0.500 +0.600", " 1 +0.700 +0.800"});
  EXPECT_EQ(Picture(*ReadBedMesh(lines).Mesh()), "0.700 0.800 / 0.500 0.600");
}

// Does the reverse of Picture() by printing the heights as a bilinear reply and sending them
// through the real reader. The column header is fixed, so each row needs exactly three cells; a
// picture the reader rejects would leave nothing to dereference at the end.
TBedMesh MeshOf(const std::string& picture) {
  TBedMeshReader reader;
  reader.Feed("Bilinear Leveling Grid:");
  reader.Feed("      0      1      2");
  // `picture` lists the rows from the back, as Picture() does.
  std::vector<std::string> rows;
  size_t at = 0;
  // The separator is three characters long, hence the step of 3; the last row has none after it
  // and is added below the loop.
  for (size_t end; (end = picture.find(" / ", at)) != std::string::npos; at = end + 3)
    rows.push_back(picture.substr(at, end - at));
  rows.push_back(picture.substr(at));
  for (size_t row = 0; row < rows.size(); ++row) {
    // The first row of the picture is the back one and gets the highest index: of three rows,
    // "-0.070 0.010 0.290" becomes " 2 -0.070 0.010 0.290".
    std::string line = " " + std::to_string(rows.size() - 1 - row) + " " + rows[row];
    // The spaces on both sides keep the minus sign of a height from matching. Since the row index
    // comes first, a dash in the first column matches too: " 0 - 0.190 0.470" becomes " 0 =====
    // 0.190 0.470".
    for (size_t dash; (dash = line.find(" - ")) != std::string::npos;) line.replace(dash, 3, " ===== ");
    // A dash in the last column has no space after it, so the loop above does not find it.
    if (line.ends_with(" -")) line.replace(line.size() - 2, 2, " =====");
    reader.Feed(line);
  }
  return *reader.Mesh();
}

// Three points across 180 mm lie 90 mm apart, at 10, 100 and 190 on both axes. So 55 is the middle
// of the first cell, and the four corners of the area are grid points.
const TMeshArea kArea{10, 10, 190, 190};

TEST(MeshHeightAt, InterpolatesBetweenPointsAndHoldsFlatBeyondTheGrid) {
  const TBedMesh mesh = MeshOf(kBed);
  struct Case {
    double x, y, expected;
  } cases[] = {
      {10, 10, 0.11},                          // a point
      {190, 190, 0.29},                        // the far corner
      {55, 10, (0.11 + 0.19) / 2},             // halfway along the front row
      {55, 55, (0.11 + 0.19 - 0.08 + 0) / 4},  // the middle of a cell
      {0, 0, 0.11},                            // beyond the front left corner: held flat
      {220, 100, 0.28},                        // beyond the right edge
  };
  for (const Case& c : cases) {
    // At (55, 55) the four corners weigh the same: (0.11 + 0.19 - 0.08 + 0) / 4 = 0.055. At (220,
    // 100) x is held at 190, which leaves the right point of the middle row, 0.28.
    const std::optional<double> z = MeshHeightAt(mesh, kArea, c.x, c.y);
    ASSERT_TRUE(z) << c.x << ", " << c.y;
    EXPECT_NEAR(*z, c.expected, 1e-9) << c.x << ", " << c.y;
  }
}

// The centre point at (100, 100) is missing. It is a corner of the cell that holds (55, 10), but
// its weight there is zero, so the height must still be found. At (190, 55) the height lies
// halfway between the two right-hand points, 0.47 and 0.28.
TEST(MeshHeightAt, NeedsOnlyThePointsAroundIt) {
  const TBedMesh mesh = MeshOf("-0.070 0.010 0.290 / -0.080 - 0.280 / 0.110 0.190 0.470");
  EXPECT_FALSE(MeshHeightAt(mesh, kArea, 55, 55)) << "the missing centre point is one of the cell's corners";
  EXPECT_FALSE(MeshHeightAt(mesh, kArea, 100, 100));
  ASSERT_TRUE(MeshHeightAt(mesh, kArea, 55, 10)) << "the front row does not need the centre";
  EXPECT_NEAR(*MeshHeightAt(mesh, kArea, 190, 55), (0.47 + 0.28) / 2, 1e-9);
}

// Tests name the reference screw by its index here: 0 front left, 1 front right, 2 back left, 3
// back right. Each screw lies on a corner of the area, so its height is a grid point with no
// interpolation.
const std::vector<TScrew> kScrews{{"Передний левый", 10, 10},
                                  {"Передний правый", 190, 10},
                                  {"Задний левый", 10, 190},
                                  {"Задний правый", 190, 190}};

TEST(ScrewTurns, TurnEachScrewToTheReferencesHeight) {
  // The front right corner is 0.100 here instead of 0.470, which puts it 0.01 below the reference
  // at 0.110 and inside the 0.02 mm tolerance.
  const TBedMesh mesh = MeshOf("-0.070 0.010 0.290 / -0.080 0.000 0.280 / 0.110 0.190 0.100");
  const auto turns =
      ScrewTurns(mesh, kArea, kScrews, 0, TScrewThread::kM3, TTurnDirection::kCounterClockwise);
  ASSERT_EQ(turns.size(), 4u);
  EXPECT_EQ(TurnText(turns[0]), "опорный");
  EXPECT_EQ(TurnText(turns[1]), "в пределах 0.02 мм") << "0.01 mm below the reference";
  // The back left is 0.18 below: raise it, 0.36 turns of an M3 screw.
  EXPECT_NEAR(*turns[2].Difference, -0.18, 1e-9);
  // The direction passed in is the one that raises the bed. An M3 screw moves 0.5 mm a turn, so
  // 0.18 mm is 0.36 turns, and 129.6° rounds to 130°.
  EXPECT_EQ(TurnText(turns[2]), "0.36 об. (130°) против часовой");
  // The back right is 0.18 above: lower it, the other way.
  EXPECT_EQ(TurnText(turns[3]), "0.36 об. (130°) по часовой");

  const auto m4 = ScrewTurns(mesh, kArea, kScrews, 3, TScrewThread::kM4, TTurnDirection::kClockwise);
  // With a 0.7 mm pitch 0.18 mm is 0.2571 turns. The degrees come from that unrounded value, 92.6°
  // and so 93°; the rounded 0.26 would give 94°.
  EXPECT_EQ(TurnText(m4[0]), "0.26 об. (93°) по часовой") << "the front left is 0.18 below the back right";
  EXPECT_EQ(TurnText(m4[3]), "опорный");
  EXPECT_DOUBLE_EQ(ThreadPitchMm(TScrewThread::kM5), 0.8);
}

TEST(ScrewTurns, ScrewOverAMissingPointHasNoTurn) {
  // The front left and back right corners are missing, so the first call lacks its reference and
  // the second lacks one of the screws it turns.
  const TBedMesh mesh = MeshOf("-0.070 0.010 - / -0.080 0.000 0.280 / - 0.190 0.470");
  const auto turns = ScrewTurns(mesh, kArea, kScrews, 0, TScrewThread::kM3, TTurnDirection::kClockwise);
  EXPECT_EQ(TurnText(turns[1]), "нет данных") << "the reference itself is missing";
  const auto fromBackLeft =
      ScrewTurns(mesh, kArea, kScrews, 2, TScrewThread::kM3, TTurnDirection::kClockwise);
  EXPECT_EQ(TurnText(fromBackLeft[3]), "нет данных");
  // The front right is 0.470 - (-0.070) = 0.54 above the back left: 1.08 turns at 0.5 mm each, or
  // 388.8°. It has to go down, so the direction is the opposite of the one passed in.
  EXPECT_EQ(TurnText(fromBackLeft[1]), "1.08 об. (389°) против часовой");
}

TEST(MeshReportText, GridFromTheBackThenTheScrewTable) {
  const TBedMesh mesh = MeshOf("-0.070 0.010 0.290 / -0.080 - 0.280 / 0.110 0.190 0.470");
  const auto turns =
      ScrewTurns(mesh, kArea, kScrews, 0, TScrewThread::kM3, TTurnDirection::kCounterClockwise);
  // The missing centre shows in the grid as a word and leaves the screw table untouched, since no
  // screw lies over it. The front right is 0.360 above the reference, which makes 0.72 turns and
  // 259° in the lowering direction.
  EXPECT_EQ(MeshReportText(mesh, kScrews, turns),
            "-0.070\t0.010\t0.290\n"
            "-0.080\tнет\t0.280\n"
            "0.110\t0.190\t0.470\n"
            "\n"
            "Винт\tX, мм\tY, мм\tВысота, мм\tРазница, мм\tПоворот\n"
            "Передний левый\t10.0\t10.0\t0.110\t0.000\tопорный\n"
            "Передний правый\t190.0\t10.0\t0.470\t0.360\t0.72 об. (259°) по часовой\n"
            "Задний левый\t10.0\t190.0\t-0.070\t-0.180\t0.36 об. (130°) против часовой\n"
            "Задний правый\t190.0\t190.0\t0.290\t0.180\t0.36 об. (130°) по часовой\n");
}

TEST(MeshDifference, PointByPointAndOnlyForTheSameGrid) {
  const TBedMesh before = MeshOf("-0.070 0.010 0.290 / -0.080 - 0.280 / 0.110 0.190 0.470");
  const TBedMesh after = MeshOf("0.000 0.010 0.000 / -0.080 0.000 0.000 / 0.100 0.190 0.000");
  // The result is the first map minus the second: at the back left 0.000 - (-0.070) = 0.070. The
  // centre is known in one map only, so it has no difference.
  const std::optional<TBedMesh> difference = MeshDifference(after, before);
  ASSERT_TRUE(difference);
  EXPECT_EQ(Picture(*difference), "0.070 0.000 -0.290 / 0.000 - -0.280 / -0.010 0.000 -0.470");
  // Entry 2 yields a 2×2 map, which has no point-by-point match in a 3×3 one.
  const TBedMesh small = *ReadBedMesh(kTranscripts[2].lines).Mesh();
  EXPECT_FALSE(MeshDifference(after, small));
}

TEST(MeshSettingsText, KeepsTheMapItsMissingPointsAndTime) {
  const TBedMesh mesh = MeshOf("-0.070 0.010 0.290 / -0.080 - 0.280 / 0.110 0.190 0.470");
  const std::string text = MeshToSettingsText(mesh, "2024-05-01T10:20:30");
  const std::optional<TStoredMesh> stored = MeshFromSettingsText(text);
  ASSERT_TRUE(stored) << text;
  EXPECT_EQ(stored->Time, "2024-05-01T10:20:30");
  EXPECT_EQ(Picture(stored->Mesh), Picture(mesh));
  // A height however far off is kept whole, not cut to a few digits.
  const TBedMesh far{1, 2, {-2.25e97, std::nullopt}, std::nullopt};
  const std::optional<TStoredMesh> farBack = MeshFromSettingsText(MeshToSettingsText(far, "t"));
  ASSERT_TRUE(farBack);
  // The heights are compared exactly, because the three decimals of Picture() would hide a small
  // loss. The second point is missing and must come back as missing, not as zero.
  EXPECT_EQ(farBack->Mesh.Z, far.Z);
  // In turn: no text at all, a column count that is no number, three heights for nine points, a
  // ninth height that is no number, and a grid without columns.
  for (const char* damaged : {"", "x|3x3|1,2", "t|3x3|1,2,3", "t|3x3|1,2,3,4,5,6,7,8,z", "t|0x3|"}) {
    EXPECT_FALSE(MeshFromSettingsText(damaged)) << damaged;
  }
  // 65536 × 65537 wraps to 65536 in 32 bits: as many points as that would pass for the whole grid.
  EXPECT_FALSE(MeshFromSettingsText("t|65536x65537|" + std::string(65535, ',')))
      << "a size is multiplied without overflow";
}

}  // namespace
