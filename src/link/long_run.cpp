/*
 * One shared name, empty when free, lets a single claim hold the printer.
 */
#include "link/long_run.h"

namespace {

std::string ActiveName;

}  // namespace

TLongRunClaim::TLongRunClaim(std::string name) : granted_(ActiveName.empty()) {
  if (granted_) ActiveName = std::move(name);
}

TLongRunClaim::~TLongRunClaim() {
  // A refused claim must leave the running job's name alone.
  if (granted_) ActiveName.clear();
}

const std::string& LongRunName() {
  return ActiveName;
}

std::string LongRunBusyText() {
  return "Дождитесь окончания: " + ActiveName + ".";
}
