// The simulated camera's temperature record, read in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "scene.h"
#include "sdk/sdk.h"
#include "test_support.h"

namespace {

// Takes the point's x and y and a buffer for the temperature record it fills.
typedef void (*ReadTemperature)(int32_t, int32_t, unsigned char*);

ReadTemperature simReadTemperature() {
  // The simulator is loaded from the BRENVIK_SIM path, and the test gets null if loading or the
  // lookup fails; the cast through void* turns the looked-up address into a function pointer.
  HMODULE sim = LoadLibraryA(BRENVIK_SIM);
  return sim ? reinterpret_cast<ReadTemperature>(reinterpret_cast<void*>(GetProcAddress(sim, "ReadTemperatureAtPoint")))
             : nullptr;
}

struct RecordCase {
  const char* name;
  const char* setting;  // BRENVIK_SIM_RECORD_BYTES
  // The number of bytes the call should write: 64 for the default or for any setting above 64, as
  // the "100" case shows.
  size_t written;
};
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class SimRecord : public ::testing::TestWithParam<RecordCase> {
 protected:
  // Clearing the variable after each case lets later cases and tests get the whole record.
  void TearDown() override { setEnvironment("BRENVIK_SIM_RECORD_BYTES", nullptr); }
};

TEST_P(SimRecord, WritesAtMostTheSetNumberOfBytes) {
  ReadTemperature read = simReadTemperature();
  ASSERT_NE(read, nullptr);
  setEnvironment("BRENVIK_SIM_RECORD_BYTES", GetParam().setting);
  // Eight spare bytes past the record, set to 0xaa, show any write beyond the limit.
  unsigned char record[kTemperatureRecordBytes + 8];
  std::memset(record, 0xaa, sizeof record);
  read(80, 40, record);

  float celsius = sceneTemperature(160, 120, 0, 80, 40);
  unsigned char expected[kTemperatureRecordBytes] = {};
  const int32_t x = 80, y = 40;
  const float emissivity = 0.95f;
  std::memcpy(expected, &celsius, 4);
  std::memcpy(expected + 4, &x, 4);
  std::memcpy(expected + 8, &y, 4);
  // The layout is float celsius at 0, x at 4, y at 8, zeros at 12 to 15 and emissivity at 16, so
  // the first 20 bytes are fixed.
  std::memcpy(expected + 16, &emissivity, 4);
  const size_t written = GetParam().written;
  // For the "5" case only 5 bytes are compared, and bytes 5 onward must keep 0xaa.
  EXPECT_EQ(std::memcmp(record, expected, std::min<size_t>(written, 20)), 0);  // the flags vary
  for (size_t i = written; i < sizeof record; ++i) EXPECT_EQ(record[i], 0xaa) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, SimRecord,
                         ::testing::Values(RecordCase{"whole_record", nullptr, 64}, RecordCase{"nothing", "0", 0},
                                           RecordCase{"five_bytes", "5", 5}, RecordCase{"more_than_64", "100", 64}),
                         RowName());

// The hottest point away from the hot cup (at 136, 96): the warm body.
struct Spot {
  int x, y;
  float celsius;
};
Spot warmestBody(int64_t frame) {
  // Starting at -100 lets the first pixel scanned take its place.
  Spot best = {0, 0, -100};
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      // Skips every pixel within 30 of (136, 96), so the cup can never be the result.
      if ((x - 136) * (x - 136) + (y - 96) * (y - 96) < 30 * 30) continue;
      const float t = sceneTemperature(160, 120, frame, x, y);
      if (t > best.celsius) best = Spot{x, y, t};
    }
  return best;
}

TEST(SimScene, RoomTemperatureWithAWarmBodyThatMoves) {
  const Spot first = warmestBody(0), later = warmestBody(5);
  EXPECT_NEAR(sceneTemperature(160, 120, 0, 2, 2), 22.0f, 1.5f);  // a corner: the room
  EXPECT_NEAR(first.celsius, 36.0f, 2.0f);
  EXPECT_NEAR(later.celsius, 36.0f, 2.0f);
  // The warmest point must shift by more than 5 pixels, measured as |dx| + |dy|, between frames 0
  // and 5.
  EXPECT_GT(std::abs(first.x - later.x) + std::abs(first.y - later.y), 5);
  // The picture differs as the body moves.
  std::vector<unsigned char> a(160 * 120 * 3), b(a.size());
  renderFrame(a.data(), 160, 120, 3, 0);
  renderFrame(b.data(), 160, 120, 3, 5);
  EXPECT_NE(a, b);
}

// Two bytes a pixel carry the scene's temperature itself, little-endian, in hundredths of
// a kelvin: what a radiometric camera's raw frames hold.
TEST(SimScene, SixteenBitFramesHoldTheTemperature) {
  std::vector<unsigned char> frame(160 * 120 * 2);
  renderFrame(frame.data(), 160, 120, 2, 7);
  for (const auto& [x, y] : {std::pair{2, 2}, std::pair{80, 60}, std::pair{136, 96}, std::pair{159, 119}}) {
    // Two bytes a pixel, row by row: (80, 60) starts at 2 * (60 * 160 + 80) = 19360.
    const size_t at = 2 * (static_cast<size_t>(y) * 160 + x);
    const int value = frame[at] | frame[at + 1] << 8;
    // Celsius plus 273.15 times 100, within one hundredth of a kelvin.
    EXPECT_NEAR(value, (sceneTemperature(160, 120, 7, x, y) + 273.15) * 100, 1.0) << x << "," << y;
  }
}

}  // namespace
