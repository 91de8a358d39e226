// Start and end G-code of the calibration prints; see profile_gcode.h.
#include "pattern/profile_gcode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string_view>

#include "gcode/gcode.h"
#include "pattern/pattern_types.h"

namespace {

using P = TPrintProfile;

struct TPlaceholder {
  std::string_view name;
  double TPrintProfile::*value;
};

// The temperature variables of PrusaSlicer and OrcaSlicer, in the names each of them uses.
constexpr std::array<TPlaceholder, 10> kPlaceholders{{
    {"first_layer_temperature", &P::firstLayerTemperatureC},
    {"nozzle_temperature_initial_layer", &P::firstLayerTemperatureC},
    {"temperature", &P::temperatureC},
    {"nozzle_temperature", &P::temperatureC},
    {"first_layer_bed_temperature", &P::firstLayerBedTemperatureC},
    {"bed_temperature_initial_layer", &P::firstLayerBedTemperatureC},
    {"bed_temperature_initial_layer_single", &P::firstLayerBedTemperatureC},
    {"hot_plate_temp_initial_layer", &P::firstLayerBedTemperatureC},
    {"bed_temperature", &P::bedTemperatureC},
    {"hot_plate_temp", &P::bedTemperatureC},
}};
// The indices that name the one extruder printcal drives.
constexpr std::array<std::string_view, 4> kExtruderIndices{"0", "initial_extruder", "current_extruder",
                                                           "initial_tool"};
// A refused construct is quoted up to this many characters.
constexpr size_t kQuotedChars = 40;

constexpr double kPrimeMarginMm = 5;       // from the bed's edge
constexpr double kPrimeLengthMm = 100;     // at most
constexpr double kMinPrimeLengthMm = 20;   // a bed with less room gets no default prime line
constexpr double kRoundPrimeFrontMm = 15;  // on a round bed: the chord this far in from the front
constexpr double kPrimeWidthOfNozzle = 1.5;
constexpr double kTravelHeightMm = 2;  // above the bed, to and from the prime line
constexpr double kZFeedMmS = 5;
constexpr double kEndLiftMm = 10;
constexpr double kSmallestMoveMm = 0.01;  // what FormatGCodeNumber can still write

std::optional<double> Lookup(std::string_view name, const TPrintProfile& profile) {
  for (const TPlaceholder& placeholder : kPlaceholders) {
    if (placeholder.name == name) return profile.*placeholder.value;
  }
  return std::nullopt;
}

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "name", "name[0]" or "name_0" (blanks around allowed); none for anything else.
std::optional<double> Evaluate(std::string_view body, const TPrintProfile& profile) {
  body = Trim(body);
  if (!body.empty() && body.back() == ']') {
    const size_t open = body.find('[');
    if (open == std::string_view::npos) return std::nullopt;
    const std::string_view index = Trim(body.substr(open + 1, body.size() - open - 2));
    if (std::find(kExtruderIndices.begin(), kExtruderIndices.end(), index) == kExtruderIndices.end())
      return std::nullopt;
    body = Trim(body.substr(0, open));
  } else if (!Lookup(body, profile) && body.size() > 2 && body.substr(body.size() - 2) == "_0") {
    body.remove_suffix(2);
  }
  return Lookup(body, profile);
}

// At most kQuotedChars characters of the text, "…" after a cut.
std::string Quote(std::string_view text) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == kQuotedChars) return std::string(text.substr(0, i)) + "…";
  }
  return std::string(text);
}

// The line with its placeholders filled; the comment after ";" as it is.
std::string FillLine(std::string_view line, const TPrintProfile& profile, const char* which, size_t number) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ';') {
      out += line.substr(i);
      break;
    }
    if (c != '{' && c != '[') {
      out += c;
      continue;
    }
    const char close = c == '{' ? '}' : ']';
    size_t end = i;
    for (int depth = 0; end < line.size(); ++end) {
      depth += line[end] == c ? 1 : line[end] == close ? -1 : 0;
      if (depth == 0) break;
    }
    const std::optional<double> value =
        end < line.size() ? Evaluate(line.substr(i + 1, end - i - 1), profile) : std::nullopt;
    if (!value) {
      throw PatternError(std::string(which) + ", строка " + std::to_string(number) +
                         ": printcal не умеет вычислять «" + Quote(line.substr(i, end - i + 1)) + "».");
    }
    out += FormatGCodeNumber(*value);
    i = end;
  }
  return out;
}

std::vector<std::string> FilledLines(const std::string& text, const TPrintProfile& profile,
                                     const char* which) {
  std::vector<std::string> lines;
  size_t number = 0;
  // Line ends of every system: "\n", "\r\n" and a lone "\r".
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    const std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    ++number;
    if (Trim(line).empty()) continue;
    lines.push_back(FillLine(line, profile, which, number));
  }
  return lines;
}

bool Blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string Feed(double mmPerS) {
  return "F" + FormatGCodeNumber(mmPerS * 60);
}

struct TPrimeLine {
  double x0, y0, x1, y1;
};

// Along the front edge from the left on a rectangle; a chord near the front of a round bed, its
// ends kept the margin inside the circle.
TPrimeLine PrimeLine(const std::vector<TBedPoint>& outline) {
  const TBedBox box = BedBox(outline);
  TPrimeLine line{};
  if (RoundBed(outline)) {
    const double radius = std::min(box.maxX - box.minX, box.maxY - box.minY) / 2;
    const double margin = std::min(kPrimeMarginMm, radius / 4);
    const double fromCentre = radius - std::min(kRoundPrimeFrontMm, radius / 2);
    const double half = std::min(
        kPrimeLengthMm / 2, std::sqrt(std::max(0.0, std::pow(radius - margin, 2) - std::pow(fromCentre, 2))));
    const double cx = (box.minX + box.maxX) / 2;
    line = {cx - half, (box.minY + box.maxY) / 2 - fromCentre, cx + half, 0};
  } else {
    line = {box.minX + kPrimeMarginMm, box.minY + kPrimeMarginMm,
            std::min(box.minX + kPrimeMarginMm + kPrimeLengthMm, box.maxX - kPrimeMarginMm), 0};
  }
  line.y1 = line.y0;
  if (line.x1 - line.x0 < kMinPrimeLengthMm || !InsideBed(outline, line.x0, line.y0) ||
      !InsideBed(outline, line.x1, line.y1)) {
    throw PatternError(
        "Линия прочистки не помещается на стол этой формы: задайте свой стартовый G-код в профиле принтера.");
  }
  return line;
}

std::vector<std::string> DefaultStart(const TPrintProfile& p) {
  const TPrimeLine prime = PrimeLine(p.bedShape);
  const double width = kPrimeWidthOfNozzle * p.nozzleDiameterMm;
  const double height = p.firstLayerHeightMm;
  const double area = (width - height) * height + std::numbers::pi * height * height / 4;
  const double length = std::hypot(prime.x1 - prime.x0, prime.y1 - prime.y0);
  const double filamentArea = std::numbers::pi * p.filamentDiameterMm * p.filamentDiameterMm / 4;
  const double e = area * p.flowRatio * length / filamentArea;
  double speed = p.firstLayerSpeedMmS;
  if (p.maxVolumetricSpeedMm3S > 0) speed = std::min(speed, p.maxVolumetricSpeedMm3S / area);
  const std::string zFeed = Feed(kZFeedMmS);
  return {
      "M140 S" + FormatGCodeNumber(p.firstLayerBedTemperatureC),
      "M104 S" + FormatGCodeNumber(p.firstLayerTemperatureC),
      "M190 S" + FormatGCodeNumber(p.firstLayerBedTemperatureC),
      "M109 S" + FormatGCodeNumber(p.firstLayerTemperatureC),
      "G28",
      "G90",
      "M83",
      "G92 E0",
      "G1 Z" + FormatGCodeNumber(std::min(kTravelHeightMm, p.maxPrintHeightMm)) + " " + zFeed,
      "G1 X" + FormatGCodeNumber(prime.x0) + " Y" + FormatGCodeNumber(prime.y0) + " " +
          Feed(p.travelSpeedMmS),
      "G1 Z" + FormatGCodeNumber(height) + " " + zFeed,
      "G1 X" + FormatGCodeNumber(prime.x1) + " Y" + FormatGCodeNumber(prime.y1) + " E" +
          FormatGCodeNumber(e) + " " + Feed(speed),
      "G1 Z" + FormatGCodeNumber(std::min(height + kTravelHeightMm, p.maxPrintHeightMm)) + " " + zFeed,
  };
}

std::vector<std::string> DefaultEnd(const TPrintProfile& p, double topMm) {
  std::vector<std::string> lines{"M104 S0", "M140 S0", "M107"};
  const double lift = std::min(kEndLiftMm, p.maxPrintHeightMm - topMm);
  if (lift >= kSmallestMoveMm) {
    lines.insert(lines.end(), {"G91", "G1 Z" + FormatGCodeNumber(lift) + " " + Feed(kZFeedMmS), "G90"});
  }
  // Back-left on a rectangle, so the print comes forward to the user; the centre of a round bed.
  const TBedBox box = BedBox(p.bedShape);
  std::vector<TBedPoint> parks;
  if (!RoundBed(p.bedShape)) parks.push_back({box.minX, box.maxY});
  parks.push_back({(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2});
  for (const TBedPoint& park : parks) {
    if (InsideBed(p.bedShape, park.x, park.y)) {
      lines.push_back("G1 X" + FormatGCodeNumber(park.x) + " Y" + FormatGCodeNumber(park.y) + " " +
                      Feed(p.travelSpeedMmS));
      break;
    }
  }
  lines.push_back("M84");
  return lines;
}

}  // namespace

std::vector<std::string> StartGcodeLines(const TPrintProfile& profile) {
  if (Blank(profile.startGcode)) return DefaultStart(profile);
  return FilledLines(profile.startGcode, profile, "Стартовый G-код");
}

std::vector<std::string> EndGcodeLines(const TPrintProfile& profile, double topMm) {
  if (Blank(profile.endGcode)) return DefaultEnd(profile, topMm);
  return FilledLines(profile.endGcode, profile, "Конечный G-код");
}
