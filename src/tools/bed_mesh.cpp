/*
 * Rebuilds a bed height map from printer output fed line by line, and compares, saves and reloads
 * such maps. A heading line selects a state, the state decides how the following lines are parsed,
 * and rows gather until a line that does not fit, the last corners or another heading ends the
 * map. FinishMap then checks the rows together and replaces the stored map only when they form a
 * full grid. The settings text uses the same row order, front row first, and the same notion of a
 * missing point.
 */
#include "tools/bed_mesh.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The words are views into `text`, so the text must outlive them.
std::vector<std::string_view> Words(std::string_view text, std::string_view separators = " \t\r") {
  std::vector<std::string_view> words;
  size_t at = 0;
  while ((at = text.find_first_not_of(separators, at)) != std::string_view::npos) {
    // At the last word the search gives npos, which min turns into the end of the text.
    const size_t end = std::min(text.find_first_of(separators, at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// Split at every `separator`, empty fields kept.
std::vector<std::string_view> Fields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  for (size_t end; (end = text.find(separator, at)) != std::string_view::npos; at = end + 1) {
    fields.push_back(text.substr(at, end - at));
  }
  // The rest after the last separator is a field too: "1,,2," gives four fields, and an empty text
  // gives one empty field.
  fields.push_back(text.substr(at));
  return fields;
}

bool Contains(std::string_view line, std::string_view part) {
  return line.find(part) != std::string_view::npos;
}

std::optional<int> WholeNumber(std::string_view word) {
  int value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole word must be a number, so "3x", "-1" and a value too large for int are refused.
  if (error != std::errc() || end != word.data() + word.size() || value < 0) return std::nullopt;
  return value;
}

std::optional<double> Number(std::string_view word) {
  // from_chars accepts a minus but no plus, and heights come as "+0.123".
  if (word.starts_with('+')) word.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // "nan" and "inf" read as numbers, but no point of a bed lies there.
  if (word.empty() || error != std::errc() || end != word.data() + word.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// A height, or a point not probed (`missing`); nothing when the word is neither.
std::optional<std::optional<double>> Height(std::string_view word, std::string_view missing) {
  // The outer optional says the word was understood, the inner one whether there is a height. A
  // missing point therefore keeps its place in the row, while an unreadable word rejects the row.
  if (word == missing) return std::optional<double>();
  if (const std::optional<double> value = Number(word)) return value;
  return std::nullopt;
}

// Lines that may come between a map's rows without belonging to it: temperature reports, "busy"
// and other messages, acknowledgements of other commands, host action lines.
bool IsInterjection(std::string_view line) {
  // Trimmed for the temperature checks because an automatic report starts with a blank.
  const std::string_view trimmed = Trim(line);
  return line.starts_with("echo:") || line.starts_with("ok") || line.starts_with("//") ||
         trimmed.starts_with("T:") || trimmed.starts_with("B:") || line.starts_with("wait");
}

// "0 1 2 …": the column numbers above a grid; their count, or nothing.
std::optional<int> ColumnCount(std::string_view line) {
  const std::vector<std::string_view> words = Words(line);
  for (size_t column = 0; column < words.size(); ++column) {
    // Each word must equal its own position: "0 1 2" gives 3, while the row "0 +0.123" fails at
    // its second word.
    if (WholeNumber(words[column]) != static_cast<int>(column)) return std::nullopt;
  }
  if (words.empty()) return std::nullopt;
  return static_cast<int>(words.size());
}

// Every "(x,y)" of a line of corner coordinates.
std::vector<std::pair<double, double>> Corners(std::string_view line) {
  std::vector<std::pair<double, double>> corners;
  size_t open = 0;
  while ((open = line.find('(', open)) != std::string_view::npos) {
    const size_t close = line.find(')', open);
    if (close == std::string_view::npos) break;
    // Blank and comma both separate, so "(10, 20)" and "(10,20)" read alike. A pair that is not
    // two numbers is passed over.
    const std::vector<std::string_view> xy = Words(line.substr(open + 1, close - open - 1), " ,");
    if (xy.size() == 2 && Number(xy[0]) && Number(xy[1]))
      corners.emplace_back(*Number(xy[0]), *Number(xy[1]));
    open = close;
  }
  return corners;
}

}  // namespace

std::optional<TMeshSpan> MeshSpan(const TBedMesh& mesh) {
  std::optional<TMeshSpan> span;
  for (const std::optional<double>& z : mesh.Z) {
    if (!z) continue;
    // Starts from the first probed height, not from 0: heights of 0.1 to 0.3 must not give a
    // minimum of 0.
    if (!span) span = TMeshSpan{*z, *z};
    span->Min = std::min(span->Min, *z);
    span->Max = std::max(span->Max, *z);
  }
  return span;
}

void TBedMeshReader::StartMap(State state) {
  // A new heading may be what ends the previous map, so that one is judged before its state is
  // overwritten.
  FinishMap();
  state_ = state;
}

void TBedMeshReader::FinishMap() {
  const State state = state_;
  state_ = State::kIdle;
  // Neither state collects rows, so there is nothing to judge or clear.
  if (state == State::kIdle || state == State::kSkipGrid) return;
  // CSV rows carry no index: they come from the back row to the front.
  if (state == State::kTopographyCsv) {
    const int count = static_cast<int>(rows_.size());
    for (int printed = 0; printed < count; ++printed)
      rows_[static_cast<size_t>(printed)].first = count - 1 - printed;
  }
  // Every row must have every column, judged once the map is over: in a unified report the column
  // numbers may come after rows.
  const int rows = static_cast<int>(rows_.size());
  // One slot per index. As many rows as slots, no index beyond the end and no slot filled twice
  // together prove that 0 to rows-1 are all there: indices 0, 1, 3 fail because 3 is not below 3.
  // The pointers refer into rows_, so the heights must be copied before it is cleared.
  std::vector<const std::vector<std::optional<double>>*> byIndex(rows_.size(), nullptr);
  for (const auto& [index, values] : rows_) {
    if (index >= rows || byIndex[static_cast<size_t>(index)] != nullptr ||
        static_cast<int>(values.size()) != columns_)
      broken_ = true;
    if (!broken_) byIndex[static_cast<size_t>(index)] = &values;
  }
  if (!broken_ && rows > 0 && columns_ > 0) {
    TBedMesh mesh{columns_, rows, {}, std::nullopt};
    // Going by index puts the front row first, whatever order the report printed.
    for (const auto* values : byIndex) mesh.Z.insert(mesh.Z.end(), values->begin(), values->end());
    if (corners_.size() == 4) {
      // Printed as back left, back right, front left, front right.
      mesh.Area = TMeshArea{corners_[2].first, corners_[2].second, corners_[1].first, corners_[1].second};
    }
    mesh_ = std::move(mesh);
  }
  // Cleared for a rejected map too, so its rows cannot leak into the next one. The last good map
  // stays in mesh_.
  columns_ = 0;
  rows_.clear();
  corners_.clear();
  broken_ = false;
}

// " 0 +0.123 -0.045 =====": the Y index, then one height per column.
bool TBedMeshReader::ReadGridRow(std::string_view line) {
  const std::vector<std::string_view> words = Words(line);
  if (words.empty() || !WholeNumber(words[0])) return false;
  std::vector<std::optional<double>> values;
  for (size_t at = 1; at < words.size(); ++at) {
    // " =====": a point not probed
    const bool missing = words[at].find_first_not_of('=') == std::string_view::npos;
    // A word made only of "=" is passed as an empty view, which matches the empty `missing` mark.
    // Words never yields an empty word, so nothing else can match it.
    const auto height = Height(missing ? std::string_view() : words[at], {});
    if (!height) return false;
    values.push_back(*height);
  }
  // Stored only after every word was read; a line that fails halfway leaves no partial row.
  rows_.emplace_back(*WholeNumber(words[0]), std::move(values));
  return true;
}

bool TBedMeshReader::ReadTopographyLine(std::string_view line) {
  const std::string_view trimmed = Trim(line);
  // Spacer lines between rows; returning true keeps the map open.
  if (trimmed.empty() || trimmed == "|") return true;
  if (trimmed.starts_with('(')) {
    const std::vector<std::pair<double, double>> corners = Corners(trimmed);
    corners_.insert(corners_.end(), corners.begin(), corners.end());
    // The second pair of corners closes the report, so the map is finished here without waiting
    // for a line that does not fit.
    if (corners_.size() >= 4) FinishMap();
    return true;
  }
  const size_t bar = line.find('|');
  if (bar == std::string_view::npos) {
    const std::optional<int> columns = ColumnCount(line);
    if (!columns) return false;
    // The column numbers may be printed more than once; counts that disagree spoil the map instead
    // of the later one winning.
    if (columns_ != 0 && columns_ != *columns) broken_ = true;
    columns_ = *columns;
    return true;
  }
  // " 2 | +0.12  -0.05 [+0.01] ": the Y index, then the cells; the nozzle's cell is in brackets.
  const std::optional<int> index = WholeNumber(Trim(line.substr(0, bar)));
  if (!index) return false;
  // A copy, because the brackets are blanked out in place. The words point into it, but only the
  // parsed heights outlive it.
  std::string cells(line.substr(bar + 1));
  std::replace_if(
      cells.begin(), cells.end(), [](char c) { return c == '[' || c == ']'; }, ' ');
  std::vector<std::optional<double>> values;
  for (std::string_view word : Words(cells)) {
    const auto height = Height(word, ".");
    if (!height) return false;
    values.push_back(*height);
  }
  rows_.emplace_back(*index, std::move(values));
  return true;
}

bool TBedMeshReader::ReadCsvRow(std::string_view line) {
  // After the first row a blank line returns false and so ends the map.
  if (Trim(line).empty()) return rows_.empty();  // the blank line before the rows
  std::vector<std::optional<double>> values;
  for (std::string_view word : Words(line, "\t\r")) {
    const auto height = Height(Trim(word), "NAN");
    if (!height) return false;
    values.push_back(*height);
  }
  // A line with a single value is taken as the end of the table, not as a row.
  if (values.size() < 2) return false;
  // The first row sets the width; FinishMap compares the others with it.
  if (columns_ == 0) columns_ = static_cast<int>(values.size());
  // The index is a placeholder: it can be numbered from the back only when FinishMap knows how
  // many rows came.
  rows_.emplace_back(0, std::move(values));
  return true;
}

// Notes are looked for in every line, whatever the state, and stay set for the reader's life.
// Headings are tested before interjections, so one is recognised even behind an "echo:" prefix.
void TBedMeshReader::Feed(std::string_view line) {
  if (Contains(line, "Unknown command")) unknownCommand_ = true;
  if (Contains(line, "Invalid mesh.")) invalidMesh_ = true;
  if (line.starts_with("echo:Home ") && Contains(line, " First")) notHomed_ = true;
  if (Contains(line, "has no data.")) noData_ = true;
  if (Contains(line, "Bed Leveling OFF")) levelingOff_ = true;

  if (Contains(line, "Bilinear Leveling Grid:") || Contains(line, "Measured points:")) {
    StartMap(State::kGridHeader);
    return;
  }
  if (Contains(line, "Subdivided with CATMULL ROM")) {
    StartMap(State::kSkipGrid);
    return;
  }
  if (Contains(line, "Bed Topography Report for CSV:")) {
    StartMap(State::kTopographyCsv);
    return;
  }
  if (Contains(line, "Bed Topography Report:")) {
    StartMap(State::kTopography);
    return;
  }
  // Must come before the switch: the row readers would refuse such a line and end the map early.
  if (IsInterjection(line)) return;

  switch (state_) {
    case State::kIdle:
      return;
    case State::kGridHeader:
      if (Trim(line).empty()) return;
      if (const std::optional<int> columns = ColumnCount(line)) {
        columns_ = *columns;
        state_ = State::kGridRows;
      } else {
        // No column numbers under the heading means no grid; nothing was collected, so FinishMap
        // is not needed.
        state_ = State::kIdle;
      }
      return;
    case State::kGridRows:
      if (!ReadGridRow(line)) FinishMap();
      return;
    case State::kSkipGrid: {
      const std::vector<std::string_view> words = Words(line);
      // The column numbers also begin with a number, so they are skipped along with the rows.
      if (words.empty() || !WholeNumber(words[0])) state_ = State::kIdle;
      return;
    }
    case State::kTopography:
      if (!ReadTopographyLine(line)) FinishMap();
      return;
    case State::kTopographyCsv:
      if (!ReadCsvRow(line)) FinishMap();
      return;
  }
}

std::optional<TBedMesh> TBedMeshReader::Mesh() const {
  // A map still open has had all its rows when its reply is over (the acknowledgement does not end it).
  if (state_ == State::kGridRows || state_ == State::kTopography || state_ == State::kTopographyCsv) {
    // Finished on a copy, so asking for the map does not stop the reader from taking further rows.
    // If the open map is broken, this gives the earlier one.
    TBedMeshReader finished = *this;
    finished.FinishMap();
    return finished.mesh_;
  }
  return mesh_;
}

TMeshReplyNote TBedMeshReader::Note() const {
  if (unknownCommand_) return TMeshReplyNote::kUnknownCommand;
  if (notHomed_) return TMeshReplyNote::kNotHomed;
  if (invalidMesh_) return TMeshReplyNote::kInvalidMesh;
  if (noData_) return TMeshReplyNote::kNoData;
  if (levelingOff_) return TMeshReplyNote::kLevelingOff;
  return TMeshReplyNote::kNone;
}

TBedMeshReader ReadBedMesh(const std::vector<std::string>& lines) {
  TBedMeshReader reader;
  for (const std::string& line : lines) reader.Feed(line);
  return reader;
}

std::optional<TBedMesh> MeshDifference(const TBedMesh& after, const TBedMesh& before) {
  if (after.Columns != before.Columns || after.Rows != before.Rows || after.Empty()) return std::nullopt;
  TBedMesh difference{after.Columns, after.Rows, {}, after.Area};
  // Relies on both maps holding Columns × Rows entries in Z, as those built here do.
  for (size_t point = 0; point < after.Z.size(); ++point) {
    const std::optional<double>& a = after.Z[point];
    const std::optional<double>& b = before.Z[point];
    difference.Z.push_back(a && b ? std::optional<double>(*a - *b) : std::nullopt);
  }
  return difference;
}

std::string MeshToSettingsText(const TBedMesh& mesh, const std::string& time) {
  std::string text = time + '|' + std::to_string(mesh.Columns) + 'x' + std::to_string(mesh.Rows) + '|';
  for (size_t point = 0; point < mesh.Z.size(); ++point) {
    if (point > 0) text += ',';
    // The comma is already written, so a missing point leaves an empty field: "0.10000,,0.20000".
    if (!mesh.Z[point]) continue;
    // Room for any finite height in plain decimals: a digit per power of ten, sign, point, decimals.
    char value[std::numeric_limits<double>::max_exponent10 + 9];
    const auto written =
        std::to_chars(value, value + sizeof value, *mesh.Z[point], std::chars_format::fixed, 5);
    text.append(value, written.ptr);
  }
  return text;
}

std::optional<TStoredMesh> MeshFromSettingsText(std::string_view text) {
  const std::vector<std::string_view> parts = Fields(text, '|');
  // A "|" inside the time would make a fourth part, and the text would be refused.
  if (parts.size() != 3) return std::nullopt;
  const size_t by = parts[1].find('x');
  if (by == std::string_view::npos) return std::nullopt;
  const std::optional<int> columns = WholeNumber(parts[1].substr(0, by));
  const std::optional<int> rows = WholeNumber(parts[1].substr(by + 1));
  if (!columns || !rows || *columns == 0 || *rows == 0) return std::nullopt;
  TStoredMesh stored{TBedMesh{*columns, *rows, {}, std::nullopt}, std::string(parts[0])};
  for (std::string_view field : Fields(parts[2], ',')) {
    // An empty field is a missing point, so "t|1x1|" reads as a grid with its one point missing.
    const auto height = Height(field, {});
    if (!height) return std::nullopt;
    stored.Mesh.Z.push_back(*height);
  }
  // Multiplied as size_t because counts such as 50000x50000 would overflow an int.
  if (stored.Mesh.Z.size() != static_cast<size_t>(*columns) * static_cast<size_t>(*rows)) return std::nullopt;
  return stored;
}
