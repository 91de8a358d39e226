// Speed test (module speed) on the printer link: the endstop queries, lost-step probes and timing
// runs of each axis over the command channel, the search of each axis, and the run over the axes
// the page checks. What the run reads and shows goes through TSpeedTestView; it knows no widget.
#pragma once

#include <cstdint>
#include <string>

#include "tools/speed_params.h"

class TSpeedRunRecord;

// The page a run reads its entries from and shows its progress on.
class TSpeedTestView {
 public:
  // The area (far X, Y, Z positions, mm) and the start speeds (mm/s) in BedX…StartSpeedZ.
  virtual TSpeedTestParams Entries() const = 0;
  // Read when the axis's turn comes: a box changed during an earlier axis takes effect.
  virtual bool AxisChecked(TSpeedAxis axis) const = 0;
  virtual void ShowProgress(const std::string& text) = 0;
  // The chart the searches report into.
  virtual TSpeedRunRecord& Chart() = 0;

 protected:
  ~TSpeedTestView() = default;
};

// Clears EndstopState's flags and asks the printer with one "M119" round trip.
void ReadEndstops();
bool XMinTriggered();
bool YMinTriggered();
bool ZMinTriggered();

// True when no steps were lost at `speedMmS`; after a failure the printer has been homed.
bool ProbeLostStepsX(double speedMmS);
bool ProbeLostStepsY(double speedMmS);
bool ProbeLostStepsZ(double speedMmS);

// Shortest of five timed return moves at `speedMmS` in ms, or 99999 when one ran out of time.
uint32_t TimeMoveX(double speedMmS);
uint32_t TimeMoveY(double speedMmS);
uint32_t TimeMoveZ(double speedMmS);

// Searches one axis and writes its line to the terminal, forced: the speed found, or why none was.
void FindMaxSpeedX(TSpeedTestView& view);
void FindMaxSpeedY(TSpeedTestView& view);
void FindMaxSpeedZ(TSpeedTestView& view);

// Reads the entries, prepares the printer and searches the checked axes. AbortException (the
// printer went offline) passes through.
void RunSpeedTest(TSpeedTestView& view);

// Set while a speed test runs. Its commands follow each other at once, so anything else sent in
// between would take over the answer the test waits for next (an endstop query would read open).
extern bool SpeedTestRunning;
