// A test of the transport: every delivery it hands to the program is kept, the reply time-out is one
// real second, and the port is closed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "link/my_COMPort.h"

class TransportFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ComTimeOutUnit = std::chrono::milliseconds(1000);
    ComEvent_v = [this](const std::string& text) { deliveries.push_back(text); };
  }
  void TearDown() override {
    ComClose();
    ComEvent_v = nullptr;
    ComTimeOutUnit = std::chrono::milliseconds(1000);
  }

  int Count(const std::string& text) const {
    return static_cast<int>(std::count(deliveries.begin(), deliveries.end(), text));
  }
  // Everything delivered that is not a status text, joined.
  std::string ReceivedBytes() const {
    std::string bytes;
    for (const std::string& delivery : deliveries) {
      if (!IsComStatus(delivery)) bytes += delivery;
    }
    return bytes;
  }

  std::vector<std::string> deliveries;
};
