// A test fixture on a freshly powered-on host PC whose clock moves only when the test moves
// it, so that idle polls and beeps take no real time. Powered on again after the test.
#pragma once

#include <gtest/gtest.h>

#include "host/host_clock.h"
#include "host/power_on.h"

namespace fixtures {

class FreshMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    host::powerOn();
    host::setClock(&clock);
  }
  void TearDown() override { host::powerOn(); }

  host::ManualClock clock;
};

}  // namespace fixtures
