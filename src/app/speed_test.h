// Speed test (module speed) on the printer link: the endstop queries, lost-step probes and timing
// runs of each axis over the command channel, the search of each axis, and the run over the axes
// checked on the page "Скорости". The page's entries, check boxes and progress label are found by
// name on the main window.
#pragma once

#include <cstdint>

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
void FindMaxSpeedX();
void FindMaxSpeedY();
void FindMaxSpeedZ();

// Reads the entries, prepares the printer and searches the checked axes. AbortException (the
// printer went offline) passes through.
void RunSpeedTest();

// Set while a speed test runs. Its commands follow each other at once, so anything else sent in
// between would take over the answer the test waits for next (an endstop query would read open).
extern bool SpeedTestRunning;
