// brenvik_serve's decisions that need no server: the status line on a virtual clock, and
// what the settings allow.
#include <gtest/gtest.h>

#include "serve/settings.h"
#include "serve/status.h"
#include "test_support.h"

namespace {

// Nanoseconds in a second: the virtual clock counts in nanoseconds, so a look at 12.5 s becomes
// 12500000000 and a 10 s window becomes 10000000000.
const int64_t kS = 1000000000;
// Only the addresses of these ints are passed as the run a reading belongs to, and their values
// are never read.
int runA, runB;  // two runs of the camera, told apart by address

// A look at the camera at `atS` seconds, and the line it must give ("" none).
struct Look {
  double atS;
  CameraReading camera;
  int clients;
  const char* line;
};
struct StatusRow {
  const char* name;
  // Seconds between status lines, scaled by kS for the meter; the "never" row sets 0 and gets no
  // line even at 1000 s.
  int everyS;
  std::vector<Look> looks;
};
class ServeStatusLine : public ::testing::TestWithParam<StatusRow> {};

// One meter serves a whole row and carries over from look to look, so each expected line depends
// on the looks before it and their order matters.
TEST_P(ServeStatusLine, ComesWhenDueWithTheFiguresOfItsWindow) {
  const StatusRow& row = GetParam();
  StatusMeter meter = statusMeter(row.everyS * kS, 0);
  for (const Look& look : row.looks)
    EXPECT_EQ(statusLine(&meter, static_cast<int64_t>(look.atS * kS), look.camera, look.clients), look.line)
        << "at " << look.atS << " s";
}

// A stopped camera has no run and zero counts.
const CameraReading kStopped = {false, nullptr, 0, 0};
// Received and lost are the run's running totals, so the line reports differences between looks,
// not these numbers.
CameraReading running(const int* run, uint64_t received, uint64_t lost) { return {true, run, received, lost}; }

INSTANTIATE_TEST_SUITE_P(
    Windows, ServeStatusLine,
    ::testing::Values(StatusRow{.name = "stopped_camera",
                                .everyS = 10,
                                .looks = {{5, kStopped, 0, ""},
                                          {10, kStopped, 0, "status: camera stopped, 0 clients"},
                                          {19.9, kStopped, 1, ""},
                                          {20, kStopped, 1, "status: camera stopped, 1 client"}}},
                      StatusRow{.name = "frames_and_losses_since_the_last_line",
                                .everyS = 10,
                                .looks = {{0, running(&runA, 0, 0), 2, ""},
                                          {10, running(&runA, 90, 3), 2, "status: 9.0 fps, 3 lost, 2 clients"},
                                          {20, running(&runA, 390, 3), 2, "status: 30.0 fps, 0 lost, 2 clients"}}},
                      // A camera started within the window: its rate from when it was first seen.
                      StatusRow{.name = "run_begun_in_the_window",
                                .everyS = 10,
                                .looks = {{0, kStopped, 0, ""},
                                          {6, running(&runA, 0, 0), 1, ""},
                                          {10, running(&runA, 40, 0), 1, "status: 10.0 fps, 0 lost, 1 client"}}},
                      // Stopped and started again between two looks: counts from zero are a new run.
                      StatusRow{.name = "restarted_between_looks",
                                .everyS = 10,
                                .looks = {{0, running(&runA, 500, 7), 1, ""},
                                          {5, running(&runB, 10, 0), 1, ""},
                                          {10, running(&runB, 60, 2), 1, "status: 10.0 fps, 2 lost, 1 client"}}},
                      StatusRow{.name = "same_address_counts_from_zero",
                                .everyS = 10,
                                .looks = {{0, running(&runA, 500, 7), 1, ""},
                                          {5, running(&runA, 10, 0), 1, ""},
                                          {10, running(&runA, 60, 0), 1, "status: 10.0 fps, 0 lost, 1 client"}}},
                      StatusRow{.name = "late_tick",
                                .everyS = 10,
                                .looks = {{0, running(&runA, 0, 0), 1, ""},
                                          {12.5, running(&runA, 100, 0), 1, "status: 8.0 fps, 0 lost, 1 client"}}},
                      StatusRow{.name = "never", .everyS = 0, .looks = {{1000, kStopped, 0, ""}}}),
    RowName());

struct SettingsRow {
  const char* name;
  ServeSettings settings;
  // Only a prefix is pinned, so the rest of each message can change without breaking these rows.
  const char* problem;  // the start of what settingsProblem says; "" none
};
class ServeSettingsCheck : public ::testing::TestWithParam<SettingsRow> {};

TEST_P(ServeSettingsCheck, RefusesWhatCantBeServed) {
  const SettingsRow& row = GetParam();
  // With an empty problem the prefix check passes for any message, which is why the next check is
  // needed.
  EXPECT_EQ(settingsProblem(row.settings).substr(0, std::string(row.problem).size()), row.problem);
  // This is the check that makes "" mean the settings must be accepted, and a prefix mean they
  // must be refused.
  EXPECT_EQ(settingsProblem(row.settings).empty(), std::string(row.problem).empty());
}

// Starts from the defaults and applies one change, so each row differs from a valid configuration
// only in the fields it sets.
ServeSettings with(void (*change)(ServeSettings*)) {
  ServeSettings s;
  change(&s);
  return s;
}

// The paths these rows refuse: no leading slash, a bare "/", an empty segment, a trailing slash,
// and '%' or '?'. Dots, dashes and '~' are accepted. The encoding is matched by case, so "H264" is
// refused while "raw" passes.
INSTANTIATE_TEST_SUITE_P(
    Rows, ServeSettingsCheck,
    ::testing::Values(
        SettingsRow{.name = "defaults", .settings = ServeSettings(), .problem = ""},
        SettingsRow{.name = "nested_path",
                    .settings = with([](ServeSettings* s) { s->path = "/lab/ir-1.v2~"; }),
                    .problem = ""},
        SettingsRow{.name = "path_without_slash",
                    .settings = with([](ServeSettings* s) { s->path = "camera"; }),
                    .problem = "--path takes"},
        SettingsRow{
            .name = "root_path", .settings = with([](ServeSettings* s) { s->path = "/"; }), .problem = "--path takes"},
        SettingsRow{.name = "double_slash",
                    .settings = with([](ServeSettings* s) { s->path = "/a//b"; }),
                    .problem = "--path takes"},
        SettingsRow{.name = "trailing_slash",
                    .settings = with([](ServeSettings* s) { s->path = "/a/"; }),
                    .problem = "--path takes"},
        SettingsRow{.name = "escaped_path",
                    .settings = with([](ServeSettings* s) { s->path = "/a%20b"; }),
                    .problem = "--path takes"},
        SettingsRow{.name = "query_in_path",
                    .settings = with([](ServeSettings* s) { s->path = "/a?b"; }),
                    .problem = "--path takes"},
        SettingsRow{.name = "raw", .settings = with([](ServeSettings* s) { s->encoding = "raw"; }), .problem = ""},
        SettingsRow{.name = "other_encoding",
                    .settings = with([](ServeSettings* s) { s->encoding = "H264"; }),
                    .problem = "--encoding takes h264 or raw"},
        SettingsRow{.name = "user_and_file",
                    .settings = with([](ServeSettings* s) {
                      // A user together with a password file is accepted, but a password file
                      // without a user is refused.
                      s->user = "u";
                      s->passwordFile = "/p";
                    }),
                    .problem = ""},
        SettingsRow{.name = "file_alone",
                    .settings = with([](ServeSettings* s) { s->passwordFile = "/p"; }),
                    .problem = "--password-file needs --user"},
        SettingsRow{.name = "relative_sdk",
                    .settings = with([](ServeSettings* s) { s->sdkPath = "lib/Brenvik.dll"; }),
                    .problem = "--sdk takes an absolute path"}),
    RowName());

TEST(ServeUrl, BracketsAnIpv6Address) {
  EXPECT_EQ(streamUrl("127.0.0.1", 8554, "/camera"), "rtsp://127.0.0.1:8554/camera");
  // A host with colons, such as "::1", goes in square brackets before the port, and an IPv4 host
  // does not.
  EXPECT_EQ(streamUrl("::1", 554, "/lab/ir"), "rtsp://[::1]:554/lab/ir");
}

}  // namespace
