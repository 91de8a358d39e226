// The print sender fed arbitrary printer lines keeps its invariants: every line it writes is framed
// within the firmware's line length and parses back to its number, its command and a matching
// checksum; it never holds more lines than the slot window, nor (beyond one line) more bytes than the
// receive buffer less its margin; a line number it writes again carries the same command; and the
// file's acknowledged lines never run past the file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <map>
#include <string>

#include "fuzz_check.h"
#include "print/framing.h"
#include "print/print_sender.h"

namespace {

// Replies worth combining: the fuzzer mixes them with its own bytes.
const char* const kReplies[] = {"ok",
                                "ok N3 P15 B3",
                                "ok T:20.0 /0.0 B:20.0 /0.0 @:0 B@:0",
                                "Resend: 2",
                                "rs 1",
                                "Error:checksum mismatch, Last Line: 1",
                                "echo:busy: processing",
                                "ok N0 P15 B0",
                                "Resend: 0",
                                "start"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  TPrintFile file;
  try {
    file = TPrintFile::FromText(provider.ConsumeRandomLengthString(2048));
  } catch (const PrintFileError&) {
    return 0;
  }
  TSenderLimits limits;
  TPrintSender sender(file, limits);
  std::map<uint64_t, std::string> written;  // each line number's command
  uint32_t nowMs = 0;
  while (provider.remaining_bytes() > 0) {
    while (const std::string* line = sender.Next(nowMs)) {
      FUZZ_CHECK(line->size() <= kMaxFramedLineBytes, "a framed line fits the firmware's line length");
      TFramedLine framed;
      FUZZ_CHECK(ParseFramedLine(*line, framed), "a framed line parses back");
      FUZZ_CHECK(framed.checksumMatches, "a framed line's checksum matches");
      const auto [at, fresh] = written.emplace(framed.number, std::string(framed.command));
      FUZZ_CHECK(fresh || at->second == framed.command, "a line written again carries the same command");
      FUZZ_CHECK(sender.LinesHeld() <= std::max<size_t>(1, sender.SlotWindow()), "the slot window holds");
      FUZZ_CHECK(sender.LinesHeld() <= 1 || sender.BytesHeld() <= limits.rxBufferBytes - limits.rxMarginBytes,
                 "the receive buffer is never overrun");
    }
    const int choice = provider.ConsumeIntegralInRange(0, 12);
    if (choice < 10) {
      sender.Take(kReplies[choice], nowMs);
    } else if (choice == 10) {
      sender.Take(provider.ConsumeRandomLengthString(40), nowMs);
    } else if (choice == 11) {
      nowMs += provider.ConsumeIntegralInRange<uint32_t>(0, 5000);
    } else {
      sender.Inject(provider.ConsumeBool() ? "M105" : "M114", 1);
    }
    FUZZ_CHECK(sender.FileLinesAcknowledged() <= file.Count(),
               "no more lines acknowledged than the file has");
  }
  return 0;
}
