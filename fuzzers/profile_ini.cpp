// The PrusaSlicer config importer on any text: read or refused, and a read profile round-trips
// through the stored text (profile_check.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "profile_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPrintProfile profile = DefaultPrintProfile();
  try {
    ReadPrusaConfig(std::string_view(reinterpret_cast<const char*>(data), size), profile);
  } catch (const ProfileImportError&) {
    return 0;
  }
  CheckReadProfile(profile);
  return 0;
}
