// The extrusions of G-code taken as it is; see gcode_strokes.h.
#include "pattern/gcode_strokes.h"

#include <cmath>

#include "gcode/gcode.h"

// Follows G-code line by line, keeping the head's place, the move modes, E and the feed rate, and
// turns each printing move into a stroke while it sums filament and time. This state lives in the
// object, so it carries over from line to line and from one Read to the next. Given a starting
// place, the very first move can already yield a stroke and time.
GcodeStrokeReader::GcodeStrokeReader(double x, double y, double z)
    : at_{x, y, z}, known_{true, true, true}, relativeE_(true) {}

void GcodeStrokeReader::Read(const std::vector<std::string>& lines, std::vector<PatternStroke>& strokes) {
  TGCode g;
  for (const std::string& line : lines) {
    const std::string code = ParseGCodeLine(line, g);
    const bool has[3] = {g.HasX, g.HasY, g.HasZ};
    const double values[3] = {g.X, g.Y, g.Z};
    if (code == "G90") {
      // G90 and G91 switch E along with the axes, so an M83 counts only when it comes after them.
      relative_ = relativeE_ = false;
    } else if (code == "G91") {
      relative_ = relativeE_ = true;
    } else if (code == "M82") {
      relativeE_ = false;
    } else if (code == "M83") {
      relativeE_ = true;
    } else if (code == "G92" || code == "G28") {
      // G92 sets the axes it names; homed axes stand at their origin, a bare G28 homes all three.
      const bool all = code == "G28" && !g.HasX && !g.HasY && !g.HasZ;
      for (int i = 0; i < 3; ++i) {
        if (!all && !has[i]) continue;
        at_[i] = code == "G92" ? values[i] : 0;
        known_[i] = true;
      }
      if (code == "G92" && g.HasE) e_ = g.E;
    } else if (code == "G0" || code == "G1") {
      // Taken before the axes change: the move that first makes the place known has no known
      // start, so it gives neither a stroke nor time.
      const bool wasKnown = known_[0] && known_[1] && known_[2];
      const double from[3] = {at_[0], at_[1], at_[2]};
      for (int i = 0; i < 3; ++i) {
        if (!has[i]) continue;
        at_[i] = relative_ ? at_[i] + values[i] : values[i];
        // A relative move adds to an unknown axis without making it known.
        known_[i] = known_[i] || !relative_;
      }
      double extruded = 0;
      if (g.HasE) {
        // With absolute E, E5 and then E7 after G92 E0 push 5 and 2 mm.
        extruded = relativeE_ ? g.E : g.E - e_;
        e_ = relativeE_ ? e_ + g.E : g.E;
      }
      netEMm_ += extruded;
      if (g.HasF) feedMmMin_ = g.F;
      const double length = std::hypot(at_[0] - from[0], at_[1] - from[1], at_[2] - from[2]);
      // F is in mm a minute: 60 mm at F3600 take 1 s. Before the first F the move adds no time.
      if (wasKnown && feedMmMin_ > 0)
        movesS_ += (length > 0 ? length : std::abs(extruded)) / (feedMmMin_ / 60);
      const bool moved = (g.HasX || g.HasY) && (at_[0] != from[0] || at_[1] != from[1]);
      if (extruded > 0 && moved && wasKnown) {
        strokes.push_back({static_cast<float>(from[0]), static_cast<float>(from[1]),
                           static_cast<float>(from[2]), static_cast<float>(at_[0]),
                           static_cast<float>(at_[1]), static_cast<float>(at_[2]), -1});
      }
    }
  }
}
