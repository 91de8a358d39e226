// The printer and filament a calibration print is made for (module print_profile): the bed outline,
// heights, nozzle, filament, temperatures, flow, retraction, speeds, fan and the start and end
// G-code. Field names follow PrusaSlicer's config keys (noted beside each field); the importers fill
// them from PrusaSlicer/SuperSlicer .ini exports and OrcaSlicer .json presets. Plain C++, no Qt.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct TBedPoint {
  double x = 0;
  double y = 0;
};

struct TPrintProfile {
  std::string name;  // the printer's name as the user keeps it

  // bed_shape: the printable outline, a polygon in bed coordinates (mm). A rectangle is 4 points and
  // its origin may be negative; a round bed (a delta, centre 0,0) is many points.
  std::vector<TBedPoint> bedShape;
  double maxPrintHeightMm = 250;  // max_print_height

  double nozzleDiameterMm = 0.4;     // nozzle_diameter
  double filamentDiameterMm = 1.75;  // filament_diameter
  double filamentDensityGCm3 = 1.24;  // filament_density: for the mass in the estimate

  double temperatureC = 205;               // temperature
  double firstLayerTemperatureC = 205;     // first_layer_temperature
  double bedTemperatureC = 60;             // bed_temperature
  double firstLayerBedTemperatureC = 60;   // first_layer_bed_temperature

  double flowRatio = 0.98;                // extrusion_multiplier
  double maxVolumetricSpeedMm3S = 12;     // filament_max_volumetric_speed (0: no limit)

  double retractLengthMm = 4;      // retract_length
  double retractSpeedMmS = 40;     // retract_speed
  bool firmwareRetraction = false;  // use_firmware_retraction: G10/G11, length kept by M207

  double travelSpeedMmS = 150;          // travel_speed
  double printSpeedMmS = 50;            // external_perimeter_speed: outer walls, the tests' lines
  double firstLayerSpeedMmS = 25;       // first_layer_speed
  double printAccelerationMmS2 = 500;   // default_acceleration (0: the firmware's own)

  double layerHeightMm = 0.2;        // layer_height
  double firstLayerHeightMm = 0.25;  // first_layer_height

  double fanPercent = 100;  // max_fan_speed; the first layer prints without the fan

  // start_gcode / end_gcode, "\n" escapes already turned into line ends; empty: printcal's own.
  std::string startGcode;
  std::string endGcode;
};

// The default profile: a 220 × 220 × 250 Marlin printer (front-left origin) with a 0.4 mm nozzle
// and 1.75 mm PLA.
TPrintProfile DefaultPrintProfile();

// What makes no sense in the profile, for the user (Russian); empty when generators can use it. An
// outline that is no polygon, a nozzle or filament of 0, a layer thicker than the nozzle, ...
std::string PrintProfileFault(const TPrintProfile& profile);

// The outline's bounding box.
struct TBedBox {
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
};
TBedBox BedBox(const std::vector<TBedPoint>& outline);
// True when the point lies inside the outline or on its edge.
bool InsideBed(const std::vector<TBedPoint>& outline, double x, double y);
// True when the outline looks round (more than 4 points): its centre is the origin on a delta.
bool RoundBed(const std::vector<TBedPoint>& outline);
