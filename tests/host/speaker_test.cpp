/*
 * Programs the PC speaker through its ports and checks the state that results. Bytes sent to timer
 * channel 2 build a divisor in the way the last control word laid down, and the low two bits of
 * the system control port switch the tone on. A tone counts as started when both bits become set
 * together, with the divisor loaded at that moment. The BIOS beep is tested last, as a user of the
 * same ports.
 */
#include "host/speaker.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/host_clock.h"
#include "host/power_on.h"
#include "tests/data/fresh_machine.h"

namespace {

class SpeakerTest : public fixtures::FreshMachine {};

// The bytes follow the control word in order; loads counts completed divisors, so a lone first
// half counts as none.
struct DivisorCase {
  const char* name;
  std::uint8_t control;
  std::vector<std::uint8_t> bytes;
  std::uint16_t divisor;
  std::uint32_t loads;
};

void PrintTo(const DivisorCase& c, std::ostream* os) { *os << c.name; }

class TimerChannel2 : public SpeakerTest, public ::testing::WithParamInterface<DivisorCase> {};

TEST_P(TimerChannel2, LoadsTheDivisorByItsAccessMode) {
  const auto& c = GetParam();
  host::portOut(host::port::timerControl, c.control);
  for (auto b : c.bytes) host::portOut(host::port::timerChannel2, b);
  auto state = host::speakerState();
  EXPECT_EQ(state.divisor, c.divisor);
  EXPECT_EQ(state.divisorLoads, c.loads);
}

// Bits 7 and 6 of the control word pick the channel, and bits 5 and 4 pick low byte, high byte or
// low then high. With 0xB6 the bytes 0x33 and 0x05 make 0x0533, while 0xA6 puts a single 0x44 into
// the high byte. The word 0x36 addresses channel 0, so the bytes that follow load nothing into
// channel 2.
INSTANTIATE_TEST_SUITE_P(Cases, TimerChannel2,
                         ::testing::Values(DivisorCase{"lowThenHigh", 0xB6, {0x33, 0x05}, 0x0533, 1},
                                           DivisorCase{"sameByteTwice", 0xB6, {0x01, 0x01}, 0x0101, 1},
                                           DivisorCase{"onlyHalfWritten", 0xB6, {0x33}, 0x0000, 0},
                                           DivisorCase{
                                               "twoDivisors", 0xB6, {0x01, 0x02, 0x03, 0x04}, 0x0403, 2},
                                           DivisorCase{"lowByteOnly", 0x96, {0x44}, 0x0044, 1},
                                           DivisorCase{"highByteOnly", 0xA6, {0x44}, 0x4400, 1},
                                           DivisorCase{"otherChannelIgnored", 0x36, {0x12, 0x34}, 0x0000, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpeakerTest, ControlWordRestartsTheLowHighSequence) {
  host::portOut(host::port::timerControl, 0xB6);
  host::portOut(host::port::timerChannel2, 0x99);  // a half-written divisor is dropped
  // Without the restart, 0x99 and 0x10 would pair up as 0x1099 and 0x20 would be left over as a
  // half.
  host::portOut(host::port::timerControl, 0xB6);
  host::portOut(host::port::timerChannel2, 0x10);
  host::portOut(host::port::timerChannel2, 0x20);
  EXPECT_EQ(host::speakerState().divisor, 0x2010);
  EXPECT_EQ(host::speakerState().controlWord, 0xB6);
}

TEST_F(SpeakerTest, AToneStartsOnlyWhenGateAndDataAreBothSet) {
  std::vector<std::uint16_t> heard;
  host::setToneListener([&](std::uint16_t divisor) { heard.push_back(divisor); });
  host::portOut(host::port::timerControl, 0xB6);
  host::portOut(host::port::timerChannel2, 0x01);
  host::portOut(host::port::timerChannel2, 0x01);
  host::portOut(host::port::systemControl, 0x01);  // gate alone
  host::portOut(host::port::systemControl, 0x02);  // data alone
  EXPECT_TRUE(heard.empty());
  host::portOut(host::port::systemControl, 0x03);
  // 0xF3 changes just the upper bits. The tone has to be switched off and on again before the
  // listener hears a second one.
  host::portOut(host::port::systemControl, 0xF3);  // still sounding: no new tone
  host::portOut(host::port::systemControl, 0x00);
  host::portOut(host::port::systemControl, 0x03);
  EXPECT_EQ(heard, (std::vector<std::uint16_t>{0x0101, 0x0101}));
  EXPECT_EQ(host::speakerState().toneStarts, 2u);
  EXPECT_EQ(host::portIn(host::port::systemControl), 0x03);
}

TEST_F(SpeakerTest, FrequencyCountsDivisorZeroAs65536) {
  EXPECT_NEAR(host::toneFrequencyHz(257), 4642.7, 0.1);
  // A 16-bit divisor cannot hold 65536, so zero stands for it: about 1193182 / 65536 gives 18.2
  // Hz, the lowest tone.
  EXPECT_NEAR(host::toneFrequencyHz(0), 18.2, 0.01);
}

TEST_F(SpeakerTest, BiosBeepSoundsAShortToneAndRestoresPort61) {
  // 0xB0 has both speaker bits clear and some upper bits set, so the test sees the beep start a
  // tone and also sees whether the other bits survive it.
  host::portOut(host::port::systemControl, 0xB0);
  auto before = clock.nowMicroseconds();
  host::biosBeep();
  auto state = host::speakerState();
  EXPECT_EQ(state.toneStarts, 1u);
  EXPECT_EQ(state.lastToneDivisor, 0x0533);
  EXPECT_EQ(state.systemControl, 0xB0);
  // The manual clock stands still unless told to move, so a later time means that the beep waited
  // on it.
  EXPECT_GT(clock.nowMicroseconds(), before);
}

}  // namespace
