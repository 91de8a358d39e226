// Command-line options of the virtual printer (see sim_options.h).
#include "sim/sim_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <sstream>

#include "buildinfo/build_info.h"

namespace {

// Names the limits ParseDouble applies after the syntax check. Positive refuses 0 while
// NonNegative takes it, Probability includes both 0 and 1, and Any adds no limit of its own, so
// negative numbers pass.
enum class Range { Positive, NonNegative, Any, Probability };

// Reads the whole text as one decimal number and then applies the range. `out` is written only on
// success, so a refused text leaves the default or earlier value in place. std::from_chars ignores
// the locale and skips no leading blanks, so "1.5" is read the same everywhere, while " 1.5" and
// "+1.5" are refused.
bool ParseDouble(const std::string& text, Range range, double& out) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Comparing ptr with end refuses trailing text: for "0.5mm" parsing stops at the "m". The finite
  // check is needed because from_chars accepts "inf" and "nan", and a NaN would slip through the
  // range tests below, where each comparison with it is false.
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return false;
  if (range == Range::Positive && value <= 0) return false;
  if (range == Range::NonNegative && value < 0) return false;
  if (range == Range::Probability && (value < 0 || value > 1)) return false;
  out = value;
  return true;
}

// Reads a whole decimal number of 0 or more into whatever integer type the option's field has. The
// type of `out` sets the upper limit, since from_chars reports a number too large for it as an
// error. `out` keeps its value on failure.
template <typename Int>
bool ParseCount(const std::string& text, Int& out) {
  Int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Text such as "1e3" or "4.0" is refused because parsing stops before its end. A minus sign is
  // handled in two ways: for an unsigned type from_chars does not accept it, and for a signed type
  // the value < 0 test refuses the result.
  if (ec != std::errc() || ptr != end || value < 0) return false;
  out = value;
  return true;
}

// A count that is off unless given.
bool ParseCount(const std::string& text, std::optional<std::int64_t>& out) {
  // The plain integer sends the next call to the template above, because it cannot bind to this
  // overload's optional reference. For an optional field this overload wins, being an exact match
  // that is not a template. The optional gets a value only on success, and a given 0 stays
  // distinct from an option left out.
  std::int64_t value = 0;
  if (!ParseCount(text, value)) return false;
  out = value;
  return true;
}

// Turns the option's word into a TuningFault by exact, case-sensitive comparison.
// TuningFault::None has no word here, so "none" is refused and the way to get no fault is to leave
// the option out.
bool ParseTuningFault(const std::string& text, TuningFault& out) {
  static const std::pair<const char*, TuningFault> kNames[] = {
      {"too-high", TuningFault::TooHigh},
      {"timeout", TuningFault::Timeout},
      {"heating-failed", TuningFault::HeatingFailed},
      {"thermal-runaway", TuningFault::ThermalRunaway},
  };
  // Comparing a std::string with a const char* compares the characters, not the pointers, so the
  // table can hold plain literals.
  for (const auto& [name, fault] : kNames) {
    if (text == name) {
      out = fault;
      return true;
    }
  }
  return false;
}

// One option that takes a value. ParseSimOptions finds it by name, hands the text to apply, and
// builds the error message from name and expects when apply returns false.
struct ValueOption {
  // Compared with the part of the argument before any "=", so it includes the leading dashes.
  const char* name;
  const char* expects;  // for the error message
  // Writes straight into the options and returns false for a refused value. It may already have
  // stored that value by then, which is harmless because ParseSimOptions returns no options after
  // a failure.
  std::function<bool(SimOptions&, const std::string&)> apply;
};

// Makes the apply function for one element of a per-axis array in PrinterSettings. N is deduced
// from the member pointer, so the four-element steps and feed rates and the three-element probe
// offset share it. The index is not checked against N: kAxisE fits only the four-element arrays.
template <std::size_t N>
std::function<bool(SimOptions&, const std::string&)> SetAxis(std::array<double, N> PrinterSettings::*array,
                                                             std::size_t axis, Range range) {
  // The lambda captures by copy because it lives on in the static option table after this call's
  // parameters are gone. The parentheses around the member access are required, since [] binds
  // tighter than .* does.
  return
      [=](SimOptions& o, const std::string& v) { return ParseDouble(v, range, (o.settings.*array)[axis]); };
}

// The counterpart of SetAxis for arrays that sit directly in SimOptions, which need a different
// member pointer type. The range is fixed to Positive, so a speed limit or axis length of 0 is
// refused.
template <std::size_t N>
std::function<bool(SimOptions&, const std::string&)> SetMechanics(std::array<double, N> SimOptions::*array,
                                                                  std::size_t axis) {
  return
      [=](SimOptions& o, const std::string& v) { return ParseDouble(v, Range::Positive, (o.*array)[axis]); };
}

// "A,B,C": numbers separated by commas, as many as `out` holds.
template <std::size_t N>
bool ParseList(const std::string& text, Range range, std::array<double, N>& out) {
  // Collected apart from `out`, so that a list failing at its second or third number changes
  // nothing.
  std::array<double, N> values{};
  std::size_t start = 0;
  for (std::size_t i = 0; i < N; ++i) {
    // The last number runs to the end of the text instead of to a comma. With N = 3, "1,2,3,4"
    // therefore leaves "3,4" as the last piece, which ParseDouble refuses, so surplus numbers are
    // caught without a separate check. For "0.2,-0.1,0.3" the pieces begin at 0, 4 and 9 and end
    // at 3, 8 and 12.
    const std::size_t comma = i + 1 < N ? text.find(',', start) : text.size();
    // The npos test must come first: it catches a list that is too short, such as "1,2" for three
    // numbers, before npos could be used as a length.
    if (comma == std::string::npos || !ParseDouble(text.substr(start, comma - start), range, values[i]))
      return false;
    // After the last number this lies one past the end of the text, but the loop ends before it is
    // used.
    start = comma + 1;
  }
  out = values;
  return true;
}

// Takes the three numbers in the order tilt X, tilt Y, bow. Any is used because a bed may fall
// towards an edge, so "-0.2,0.1,0" is valid. The bed changes only when the whole list has been
// read.
bool ParseBedShape(const std::string& text, SimBed& bed) {
  std::array<double, 3> shape{};
  if (!ParseList(text, Range::Any, shape)) return false;
  bed.tiltXMm = shape[0];
  bed.tiltYMm = shape[1];
  bed.bowMm = shape[2];
  return true;
}

// Matches the word exactly and leaves the format unchanged when it is unknown. Unlike the tuning
// fault, "none" is a real choice here and selects SimMeshFormat::kNone.
bool ParseMeshFormat(const std::string& text, SimMeshFormat& format) {
  const std::pair<const char*, SimMeshFormat> names[] = {{"bilinear", SimMeshFormat::kBilinear},
                                                         {"mesh", SimMeshFormat::kMesh},
                                                         {"unified", SimMeshFormat::kUnified},
                                                         {"none", SimMeshFormat::kNone}};
  const auto found =
      std::find_if(std::begin(names), std::end(names), [&](const auto& n) { return text == n.first; });
  // find_if returns the end of the array when no name matches, so this test must come before found
  // is dereferenced.
  if (found == std::end(names)) return false;
  format = found->second;
  return true;
}

// Adds one grid point to the bed's list as (column, row), so repeating the option collects points
// instead of replacing the earlier one. Repeating the same point stores it twice.
bool ParseMissingPoint(const std::string& text, SimBed& bed) {
  std::array<double, 2> point{};
  if (!ParseList(text, Range::Any, point) || point[0] < 0 || point[1] < 0) return false;
  // ParseList yields doubles, so whole numbers are recognised by being equal to their floor:
  // "2.5,1" fails because floor(2.5) is 2, while "3.0,2" passes and is stored as (3, 2).
  if (point[0] != std::floor(point[0]) || point[1] != std::floor(point[1])) return false;
  bed.missing.emplace_back(static_cast<int>(point[0]), static_cast<int>(point[1]));
  return true;
}

// "LINE:TEXT", LINE a whole number.
bool ParseHostAction(const std::string& text, std::vector<HostAction>& actions) {
  const std::size_t colon = text.find(':');
  HostAction action;
  // An empty text after the colon is refused here. An empty number before it, as in ":pause", is
  // refused by ParseCount on the next line.
  if (colon == std::string::npos || colon + 1 == text.size()) return false;
  if (!ParseCount(text.substr(0, colon), action.line)) return false;
  action.text = text.substr(colon + 1);
  // Appended only once both parts are valid, which keeps the actions in command line order, also
  // for several that share one line number.
  actions.push_back(std::move(action));
  return true;
}

// One option without a value. Giving it stores a fixed value rather than toggling, so repeating it
// has no further effect.
struct FlagOption {
  const char* name;
  // Returns a reference to the field to set. A function can reach into nested structs such as
  // faults and bed, which a single member pointer into SimOptions cannot. The lambdas in the table
  // capture nothing and so convert to this plain pointer.
  bool& (*flag)(SimOptions&);
  // False for the "--no-..." options, whose fields are true by default.
  bool value;  // what the flag sets
};

// Builds the table on the first call and returns the same vector from then on. ParseSimOptions
// depends on this when it takes begin() and end() from separate calls, which must belong to one
// container. A new flag needs an entry here and its own text in SimHelpText.
const std::vector<FlagOption>& FlagOptions() {
  static const std::vector<FlagOption> options = {
      {"--crlf", [](SimOptions& o) -> bool& { return o.crlf; }, true},
      {"--m114-waits", [](SimOptions& o) -> bool& { return o.m114WaitsForMoves; }, true},
      {"--report-settings-at-boot", [](SimOptions& o) -> bool& { return o.reportSettingsAtBoot; }, true},
      {"--no-reset-on-open", [](SimOptions& o) -> bool& { return o.resetOnOpen; }, false},
      {"--advanced-ok", [](SimOptions& o) -> bool& { return o.advancedOk; }, true},
      {"--linear-advance", [](SimOptions& o) -> bool& { return o.linearAdvance; }, true},
      {"--no-soft-endstops", [](SimOptions& o) -> bool& { return o.softEndstops; }, false},
      {"--exit-on-stdin-eof", [](SimOptions& o) -> bool& { return o.exitOnStdinEof; }, true},
      {"--fault-chunked", [](SimOptions& o) -> bool& { return o.faults.chunked; }, true},
      {"--drop-ok-after-resend", [](SimOptions& o) -> bool& { return o.faults.dropOkAfterResend; }, true},
      {"--mesh-stored", [](SimOptions& o) -> bool& { return o.bed.stored; }, true},
      {"--reports-between-rows", [](SimOptions& o) -> bool& { return o.bed.reportsBetweenRows; }, true},
  };
  return options;
}

// Builds the table of value options once, as FlagOptions does. ParseSimOptions keeps a pointer to
// an entry while it handles an argument, which stays valid because the vector is static and const.
// The expects texts complete the sentence "<name> needs ...", so a changed limit must be changed
// there too.
const std::vector<ValueOption>& ValueOptions() {
  static const std::vector<ValueOption> options = {
      {"--link", "a path",
       [](SimOptions& o, const std::string& v) {
         // Stored before it is tested. An empty path is refused because the field uses it to mean
         // that no symlink is wanted.
         o.linkPath = v;
         return !v.empty();
       }},
      {"--log", "a file name",
       [](SimOptions& o, const std::string& v) {
         // An empty name is refused for a similar reason: Transcript takes an empty path as a
         // request to keep no transcript.
         o.logPath = v;
         return !v.empty();
       }},
      {"--time-scale", "a number above 0",
       [](SimOptions& o, const std::string& v) { return ParseDouble(v, Range::Positive, o.timeScale); }},
      {"--steps-x", "a number above 0", SetAxis(&PrinterSettings::stepsPerMm, kAxisX, Range::Positive)},
      {"--steps-y", "a number above 0", SetAxis(&PrinterSettings::stepsPerMm, kAxisY, Range::Positive)},
      {"--steps-z", "a number above 0", SetAxis(&PrinterSettings::stepsPerMm, kAxisZ, Range::Positive)},
      {"--steps-e", "a number above 0", SetAxis(&PrinterSettings::stepsPerMm, kAxisE, Range::Positive)},
      {"--max-feed-x", "a number above 0", SetAxis(&PrinterSettings::maxFeedMmS, kAxisX, Range::Positive)},
      {"--max-feed-y", "a number above 0", SetAxis(&PrinterSettings::maxFeedMmS, kAxisY, Range::Positive)},
      {"--max-feed-z", "a number above 0", SetAxis(&PrinterSettings::maxFeedMmS, kAxisZ, Range::Positive)},
      {"--max-feed-e", "a number above 0", SetAxis(&PrinterSettings::maxFeedMmS, kAxisE, Range::Positive)},
      {"--probe-z-offset", "a number", SetAxis(&PrinterSettings::probeOffsetMm, kAxisZ, Range::Any)},
      {"--max-reliable-x", "a number above 0", SetMechanics(&SimOptions::maxReliableMmS, kAxisX)},
      {"--max-reliable-y", "a number above 0", SetMechanics(&SimOptions::maxReliableMmS, kAxisY)},
      {"--max-reliable-z", "a number above 0", SetMechanics(&SimOptions::maxReliableMmS, kAxisZ)},
      {"--max-pos-x", "a number above 0", SetMechanics(&SimOptions::maxPositionMm, kAxisX)},
      {"--max-pos-y", "a number above 0", SetMechanics(&SimOptions::maxPositionMm, kAxisY)},
      {"--max-pos-z", "a number above 0", SetMechanics(&SimOptions::maxPositionMm, kAxisZ)},
      {"--fault-drop-ok", "a probability from 0 to 1",
       [](SimOptions& o, const std::string& v) {
         return ParseDouble(v, Range::Probability, o.faults.dropOkProbability);
       }},
      {"--fault-garbage", "a probability from 0 to 1",
       [](SimOptions& o, const std::string& v) {
         return ParseDouble(v, Range::Probability, o.faults.garbageProbability);
       }},
      {"--fault-error-after", "a whole number of commands",
       [](SimOptions& o, const std::string& v) { return ParseCount(v, o.faults.errorAfterCommands); }},
      {"--fault-silent-after", "a whole number of commands",
       [](SimOptions& o, const std::string& v) { return ParseCount(v, o.faults.silentAfterCommands); }},
      {"--fault-pid-tuning", "too-high, timeout, heating-failed or thermal-runaway",
       [](SimOptions& o, const std::string& v) { return ParseTuningFault(v, o.faults.tuning); }},
      {"--command-slots", "a whole number from 1 to 64",
       [](SimOptions& o, const std::string& v) {
         // ParseCount comes first in the chain, so the limits are tested on the new value and not
         // on the default. Both ends are allowed: 1 and 64 pass, 0 and 65 do not.
         return ParseCount(v, o.commandSlots) && o.commandSlots >= 1 && o.commandSlots <= 64;
       }},
      {"--rx-buffer", "a whole number of bytes from 16 to 65536",
       [](SimOptions& o, const std::string& v) {
         // The number is in plain bytes with no unit suffix, so "64k" fails in ParseCount. 16 and
         // 65536 themselves are accepted.
         return ParseCount(v, o.rxBufferBytes) && o.rxBufferBytes >= 16 && o.rxBufferBytes <= 65536;
       }},
      {"--reply-delay-ms", "a number of milliseconds, 0 or more",
       [](SimOptions& o, const std::string& v) {
         // 0 is accepted and equals the default, which is no added delay.
         return ParseDouble(v, Range::NonNegative, o.replyDelayMs);
       }},
      {"--corrupt-every", "a whole number of bytes above 0",
       [](SimOptions& o, const std::string& v) {
         // 0 is refused because the field uses it for no corruption at all; that state is had by
         // leaving the option out. 1 is the smallest interval accepted.
         return ParseCount(v, o.faults.corruptEveryBytes) && o.faults.corruptEveryBytes > 0;
       }},
      {"--restart-at-line", "a line number",
       [](SimOptions& o, const std::string& v) { return ParseCount(v, o.faults.restartAtLine); }},
      {"--host-action", "LINE:TEXT",
       [](SimOptions& o, const std::string& v) { return ParseHostAction(v, o.hostActions); }},
      {"--seed", "a whole number",
       [](SimOptions& o, const std::string& v) { return ParseCount(v, o.faults.seed); }},
      {"--mesh-format", "bilinear, mesh, unified or none",
       [](SimOptions& o, const std::string& v) { return ParseMeshFormat(v, o.bed.format); }},
      {"--bed-shape", "three numbers TILT-X,TILT-Y,BOW",
       [](SimOptions& o, const std::string& v) { return ParseBedShape(v, o.bed); }},
      {"--mesh-points", "a whole number from 2 to 15",
       [](SimOptions& o, const std::string& v) {
         // The limits are inclusive, so a map has between 2 x 2 and 15 x 15 points.
         return ParseCount(v, o.bed.points) && o.bed.points >= 2 && o.bed.points <= 15;
       }},
      {"--mesh-missing", "COLUMN,ROW (whole numbers)",
       [](SimOptions& o, const std::string& v) { return ParseMissingPoint(v, o.bed); }},
  };
  return options;
}

// Builds the result for a bad command line: no options, the message followed by a pointer to
// --help, and exit code 2. Help and version also return no options, but with exit code 0, so the
// exit code tells the two apart.
SimOptionsResult Failure(const std::string& message) {
  return {std::nullopt, message + "\nprintcal-sim --help lists the options.\n", 2};
}

}  // namespace

// Goes through the arguments from left to right and stops at the first error or request for help
// or version. The first element is already treated as an option, so the program name must not be
// in args. When a single-valued option is repeated the last one wins, while --host-action and
// --mesh-missing add to their lists.
SimOptionsResult ParseSimOptions(const std::vector<std::string>& args) {
  SimOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes effect only when the loop reaches it: an unknown option before it is reported instead,
    // and in "--log --help" the second word is taken as the file name.
    if (arg == "--help" || arg == "-h") return {std::nullopt, SimHelpText(), 0};
    if (arg == "--version") return {std::nullopt, "printcal-sim " + std::string(kPrintcalVersion) + "\n", 0};
    // Flags are compared with the whole argument. "--crlf=1" therefore matches no flag, is not
    // found among the value options either, and ends as an unknown option.
    const auto flag = std::find_if(FlagOptions().begin(), FlagOptions().end(),
                                   [&](const FlagOption& f) { return arg == f.name; });
    if (flag != FlagOptions().end()) {
      flag->flag(options) = flag->value;
      continue;
    }

    // The first "=" ends the name, so the value may contain others: "--log=a=b.txt" gives the name
    // "--log" and the value "a=b.txt". Without any "=" the position is npos and substr returns the
    // whole argument.
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const ValueOption* option = nullptr;
    // The loop runs to the end without a break, which gives the same result as long as the names
    // in the table are unique.
    for (const ValueOption& candidate : ValueOptions()) {
      if (name == candidate.name) option = &candidate;
    }
    if (option == nullptr) return Failure("printcal-sim: unknown option " + arg);
    std::string value;
    // Having an "=" decides the form, even with nothing after it: "--link=" passes an empty value
    // on to be refused and does not take the next argument.
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // Moves the loop index on as well, so the value is not read again as an option. It is taken
      // whatever it looks like, which lets "--probe-z-offset -1.5" pass a negative number.
      value = args[++i];
    } else {
      return Failure("printcal-sim: " + name + " needs " + option->expects);
    }
    // By now value is set in either form. On refusal the half-filled options are dropped with the
    // return, so a caller never sees a value that was stored before its limit was tested.
    if (!option->apply(options, value)) {
      return Failure("printcal-sim: " + name + " needs " + option->expects + ", not \"" + value + "\"");
    }
  }
  // Options that are present tell the caller to go on; the empty message and the 0 carry no
  // information then.
  return {options, "", 0};
}

// Builds the help text by streaming pieces of literal text around the default values.
// ParseSimOptions does not consult it, so an option added to the tables appears here only when its
// lines are written by hand.
std::string SimHelpText() {
  // Supplies the defaults straight from the member initialisers, so numbers streamed from it
  // follow a change in the header. Some defaults are typed into the text instead, such as those of
  // --time-scale, --reply-delay-ms, --mesh-format and --seed, and need changing by hand.
  const SimOptions d;
  std::ostringstream out;
  // The stream keeps its default number format, so 80.0 is printed as "80" and -1.5 as "-1.5".
  out << "printcal-sim: a virtual G-code printer on a pseudo-terminal.\n"
         "It prints the device path of its port on the first line, answers G-code like the firmware of a\n"
         "desktop printer and runs until interrupted (Ctrl+C).\n\n"
         "  --link PATH              make PATH a symlink to the port (removed at exit)\n"
         "  --log FILE               write every line received and sent, with a timestamp\n"
         "  --time-scale N           run N times faster than a real printer (default 1)\n"
         "  --exit-on-stdin-eof      end when standard input closes\n"
         "  --crlf                   end reply lines with CR LF instead of LF\n"
         "  --reply-delay-ms MS      every reply line waits MS real milliseconds before it is written, as\n"
         "                           the latency timer of a USB serial chip holds it (default 0)\n"
         "  --version                print the version\n\n"
         "Numbered lines \"N<n> <command>*<checksum>\" (XOR of the bytes before '*') are checked as\n"
         "Marlin does: a wrong number, a wrong checksum or none gets \"Error:Line Number is not Last Line\n"
         "Number+1, Last Line: <n>\", \"Error:checksum mismatch, Last Line: <n>\" or \"Error:No Checksum\n"
         "with line number, Last Line: <n>\", then \"Resend: <n+1>\" and \"ok\"; what the receive buffer\n"
         "held is dropped, and every later line up to the resent one is refused alike. M110 N<n> sets the\n"
         "last line number. The transcript (--log) marks each numbered line that has run with \"=\".\n\n"
         "Firmware (the default acts as Marlin 2.1 on a board that restarts when its port is opened):\n"
         "  --report-settings-at-boot\n"
         "                           greet with the settings report, as older firmware does (by default\n"
         "                           the settings are reported only by M503, M92, M203 and M851)\n"
         "  --m114-waits             M114 answers only once the moves are done (older firmware)\n"
         "  --no-reset-on-open       a board with native USB: it starts once with the program and keeps\n"
         "                           running across opens of the port, with no greeting; what it says\n"
         "                           while no client has the port open is lost\n"
         "  --advanced-ok            every ok tells the free planner and command slots: \"ok P15 B3\",\n"
         "                           with the line number of a numbered line: \"ok N12 P15 B3\"; M115\n"
         "                           then reports Cap:ADVANCED_OK:1\n"
         "  --linear-advance         firmware built with linear advance: M900 K sets the factor, M900\n"
         "                           alone reports it (\"echo:Advance K=0.00\") and M503 lists it last;\n"
         "                           without it M900 is an unknown command\n"
         "  --command-slots N        lines the command queue holds, the one running included (default "
      << d.commandSlots
      << ",\n"
         "                           Marlin's BUFSIZE); further lines wait in the receive buffer\n"
         "  --rx-buffer BYTES        the serial receive buffer (default "
      << d.rxBufferBytes
      << "): bytes that arrive while it is full\n"
         "                           and the queue takes no line are lost, as a serial ring overflows\n"
         "  --host-action LINE:TEXT  once numbered line LINE has run, print \"//action:TEXT\" (repeatable,\n"
         "                           in order: 200:prompt_begin Filament runout, 200:prompt_button\n"
         "                           Continue, 200:prompt_show); M876 S<n> answers a prompt\n"
         "  --no-soft-endstops       start with the software endstops off (M211 S1 switches them on);\n"
         "                           by default a move of a homed axis stops at 0 and at its far end\n\n"
         "Printer settings (reported by M503; M500 keeps changes until the program ends):\n"
         "  --steps-x/-y/-z/-e N     steps per mm (default "
      << d.settings.stepsPerMm[0] << " " << d.settings.stepsPerMm[1] << " " << d.settings.stepsPerMm[2] << " "
      << d.settings.stepsPerMm[3]
      << ")\n"
         "  --max-feed-x/-y/-z/-e N  highest feed rate in mm/s, as M203 (default "
      << d.settings.maxFeedMmS[0] << " " << d.settings.maxFeedMmS[1] << " " << d.settings.maxFeedMmS[2] << " "
      << d.settings.maxFeedMmS[3]
      << ")\n"
         "  --probe-z-offset N       probe Z offset in mm, as M851 (default "
      << d.settings.probeOffsetMm[2]
      << ")\n\n"
         "Mechanics:\n"
         "  --max-reliable-x/-y/-z N\n"
         "                           above this speed in mm/s an axis moving away from its endstop\n"
         "                           loses steps (default "
      << d.maxReliableMmS[0] << " " << d.maxReliableMmS[1] << " " << d.maxReliableMmS[2]
      << ")\n"
         "  --max-pos-x/-y/-z N      far end of the axis in mm, where the software endstops stop it\n"
         "                           (default "
      << d.maxPositionMm[0] << " " << d.maxPositionMm[1] << " " << d.maxPositionMm[2]
      << ")\n\n"
         "Bed levelling (G29 probes the map, M420 V reports it; M420 V T1: unified levelling's CSV form):\n"
         "  --mesh-format F          bilinear, mesh (G29 only reports the map), unified or none (a\n"
         "                           firmware without levelling) (default bilinear)\n"
         "  --bed-shape TX,TY,BOW    the bed's shape in mm: its rise from the centre of the probed area\n"
         "                           (10 mm inside the axes' travel) to the right edge and to the back\n"
         "                           edge, and how much higher the corners are than the tilt makes them\n"
         "                           (default "
      << d.bed.tiltXMm << "," << d.bed.tiltYMm << "," << d.bed.bowMm
      << ")\n"
         "  --mesh-points N          points per axis (default "
      << d.bed.points
      << ")\n"
         "  --mesh-stored            a map is in the EEPROM from the start\n"
         "  --mesh-missing C,R       the point in column C, row R (0: left, front) is not probed; repeat\n"
         "                           for more\n"
         "  --reports-between-rows   a temperature report and a busy line between the rows of a map\n\n"
         "Faults:\n"
         "  --fault-chunked          write replies in small pieces with short pauses\n"
         "  --fault-drop-ok P        leave out each \"ok\" with probability P\n"
         "  --fault-error-after N    send one \"Error:\" line after N commands\n"
         "  --fault-silent-after N   answer nothing after N commands, until the port is opened again\n"
         "  --fault-garbage P        send a garbage line before a reply line with probability P\n"
         "  --fault-pid-tuning F     make every PID tuning (M303) fail at the first temperature report\n"
         "                           after the heater passed the target: too-high (\"PID Autotune\n"
         "                           failed! Temperature too high\", then ok), timeout (\"PID Autotune\n"
         "                           failed! timeout\", then ok), heating-failed or thermal-runaway (the\n"
         "                           heater error, then the board halts until the port is opened again)\n"
         "  --corrupt-every N        flip a bit of one received byte in every N, before any check\n"
         "  --drop-ok-after-resend   the first resend request comes without its \"ok\" (older firmware)\n"
         "  --restart-at-line K      the board restarts (\"start\" and its greeting) when numbered line K\n"
         "                           arrives, the first time only; that line and what it had queued are "
         "lost\n"
         "  --seed S                 seed of the random faults (default 1)\n";
  return out.str();
}
