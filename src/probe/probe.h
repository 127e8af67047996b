#pragma once
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "sdk/sdk.h"

// The temperature probe sweep: once more than three seconds have passed since the run's
// start reading, one probe per polling cycle at six fixed points, then nothing.
struct ProbeSweep {
  DWORD t0;    // the run's start reading
  int probes;  // probes made so far, 0 to 6
};

// The probe turn, the last step of each polling cycle. Reads the clock afresh; when it is
// time, reads the temperature record at the next point and prints its first 24 bytes.
void probeTurn(ProbeSweep* sweep, const SdkEntryPoints& sdk, const RunClock& clock, FILE* console);

// Reads the SDK's temperature record at (x, y) into `record` (kTemperatureRecordBytes),
// cleared first, so that bytes the SDK leaves unwritten read as zero.
void readTemperatureRecord(const SdkEntryPoints& sdk, int32_t x, int32_t y, unsigned char* record);

// The first 24 bytes of a temperature record as the tool prints them: two lower-case
// hexadecimal digits and a space each.
std::string recordText(const unsigned char* record);

// The tool's probe line for (x, y), "temp(x,y): " and recordText, without the line break.
// Without `lastSpace` the last group's space is left out, for a title or a report.
std::string probeLine(int32_t x, int32_t y, const unsigned char* record, bool lastSpace = true);
