// The printer does one long job at a time: a speed test, a heater tuning, a bed probing or a homing
// that is waited for. Each holds a claim while it runs; another asked for meanwhile is refused.
#pragma once

#include <string>

class TLongRunClaim {
 public:
  // Claims the printer for the job named `name` (shown to the user: "тест скоростей", ...) unless
  // another job holds it; Granted() tells which.
  explicit TLongRunClaim(std::string name);
  ~TLongRunClaim();
  TLongRunClaim(const TLongRunClaim&) = delete;
  TLongRunClaim& operator=(const TLongRunClaim&) = delete;

  bool Granted() const { return granted_; }

 private:
  bool granted_;
};

// The name of the job holding the printer, empty when none does.
const std::string& LongRunName();

// The notice for a job refused while another one runs: "Дождитесь окончания: <name>.".
std::string LongRunBusyText();
