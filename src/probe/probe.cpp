/*
 * Prints temperature probes once the warm-up time has passed: each probeTurn call makes at most
 * one probe, on a fixed grid of points, reading the SDK's record into a cleared buffer and
 * printing its first bytes in hexadecimal.
 */
#include "probe/probe.h"

#include <cstring>

namespace {

const DWORD kProbeAfterMs = 3000;  // probes start once more than this has elapsed
const int kProbes = 6;
const int kShownBytes = 24;

}  // namespace

void probeTurn(ProbeSweep* sweep, const SdkEntryPoints& sdk, const RunClock& clock, FILE* console) {
  if (static_cast<DWORD>(clock.tick() - sweep->t0) <= kProbeAfterMs) return;
  if (sweep->probes >= kProbes) return;

  // Three points across, then the same three one row lower.
  const int x = (sweep->probes % 3 + 1) * 40;
  // Probes 0 to 5 give x = 40, 80, 120, 40, 80, 120 and y = 40, 40, 40, 80, 80, 80.
  const int y = (sweep->probes / 3 + 1) * 40;
  unsigned char record[kTemperatureRecordBytes];
  readTemperatureRecord(sdk, x, y, record);
  fprintf(console, "%s\n", probeLine(x, y, record).c_str());
  ++sweep->probes;
}

void readTemperatureRecord(const SdkEntryPoints& sdk, int32_t x, int32_t y, unsigned char* record) {
  std::memset(record, 0, kTemperatureRecordBytes);
  sdk.ReadTemperatureAtPoint(x, y, record);
}

std::string recordText(const unsigned char* record) {
  std::string text;
  for (int i = 0; i < kShownBytes; ++i) {
    char group[4];
    // "%02x " needs three characters plus the null, hence four bytes.
    snprintf(group, sizeof group, "%02x ", static_cast<unsigned>(record[i]));
    text += group;
  }
  return text;
}

std::string probeLine(int32_t x, int32_t y, const unsigned char* record, bool lastSpace) {
  char label[48];
  snprintf(label, sizeof label, "temp(%d,%d): ", static_cast<int>(x), static_cast<int>(y));
  std::string line = label + recordText(record);
  // recordText always ends in a space, so pop_back removes exactly that space.
  if (!lastSpace) line.pop_back();
  return line;
}
