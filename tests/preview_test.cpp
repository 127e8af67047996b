// brenvik_preview on frames the tool captured from the simulator, and on bad input.
#include <gtest/gtest.h>

#include <functional>

#include "e2e_support.h"
#include "png_support.h"

namespace {

// The preview program that every test here runs; its path comes from the build through
// BRENVIK_PREVIEW.
const fs::path kPreview = BRENVIK_PREVIEW;

// One capture row: the frame size and bytes per pixel the simulator is given, and whether the
// preview is asked to trade width and height with --swap.
struct CaptureToPng {
  const char* name;
  int32_t width, height, channels;
  bool swap;
};
// Prints only the row's name, so a failing row is reported by that name rather than by its bytes.
void PrintTo(const CaptureToPng& c, std::ostream* os) { *os << c.name; }

class PreviewCapture : public ::testing::TestWithParam<CaptureToPng> {};

TEST_P(PreviewCapture, PngHoldsTheRawFramesPixels) {
  const CaptureToPng& c = GetParam();
  Layout at;
  // The loop below expects frames 0 to 7, the 8 that BRENVIK_SIM_FRAMES_IN_START asks for.
  ProcessResult capture = runProgram(kTool, at.work.path(),
                                     {{"BRENVIK_SIM_FRAMES", "0"},
                                      {"BRENVIK_SIM_FRAMES_IN_START", "8"},
                                      {"BRENVIK_SIM_WIDTH", std::to_string(c.width)},
                                      {"BRENVIK_SIM_HEIGHT", std::to_string(c.height)},
                                      {"BRENVIK_SIM_CHANNELS", std::to_string(c.channels)}});
  ASSERT_EQ(capture.exitCode, 0);

  std::vector<std::string> args;
  if (c.swap) args.push_back("--swap");
  args.push_back(at.work.path().string());
  // The preview runs from the scratch folder and is given the work folder, so the PNGs checked
  // below must land beside the frames, not in the working directory.
  ProcessResult r = runProgram(kPreview, at.scratch.path(), {}, args);

  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  // With --swap the sides trade places: the 40 x 30 row must give pictures 30 wide and 40 high.
  const int width = c.swap ? c.height : c.width, height = c.swap ? c.width : c.height;
  for (int k = 0; k < 8; ++k) {
    // The name is built from a single digit, which holds for the 8 frames here.
    const std::string png = "official_ir_0" + std::to_string(k) + ".png";
    Picture p = decodePng(at.work.path() / png);
    EXPECT_EQ(p.width, width) << png;
    EXPECT_EQ(p.height, height) << png;
    const std::string raw = readFile(at.work.path() / frameName(k));
    // A capture of 2 bytes per pixel becomes a one-channel picture whose pixels are stretchedGrey
    // of the raw bytes; other depths keep their channels and bytes as they are.
    EXPECT_EQ(p.channels, c.channels == 2 ? 1 : c.channels) << png;
    EXPECT_TRUE(p.pixels == (c.channels == 2 ? stretchedGrey(raw) : raw)) << png << " differs from the raw frame";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewCapture,
                         ::testing::Values(CaptureToPng{"rgb", 160, 120, 3, false},
                                           CaptureToPng{"grey", 160, 120, 1, false},
                                           CaptureToPng{"grey16", 160, 120, 2, false},
                                           CaptureToPng{"rgba", 64, 48, 4, false},
                                           CaptureToPng{"sides_swapped", 40, 30, 3, true}),
                         RowName());

// One row of broken capture input: frames 0 and 2 are always written whole, while the metadata
// file and frame 1 vary.
struct BadInput {
  const char* name;
  const char* meta;    // the metadata file; null for none
  const char* frame1;  // official_ir_01.rgb's bytes; null for no such file
  int exitCode;
  const char* problem;  // the message's end, after "brenvik_preview: <file>: "
  bool metaProblem;     // the message names the metadata file rather than frame 1
};
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class PreviewBadInput : public ::testing::TestWithParam<BadInput> {};

// Frames 0 and 2 are always good: they are converted whatever is wrong with frame 1.
TEST_P(PreviewBadInput, SaysWhatIsWrongAndConvertsTheRest) {
  const BadInput& c = GetParam();
  TempDir dir;
  // 24 bytes is one 4 x 2 x 3 frame, the size each metadata line "N 4 2 3" gives.
  const std::string good(24, '\x7f');
  writeFile(dir.path() / "official_ir_00.rgb", good);
  writeFile(dir.path() / "official_ir_02.rgb", good);
  if (c.frame1) writeFile(dir.path() / "official_ir_01.rgb", c.frame1);
  if (c.meta) writeFile(dir.path() / "official_meta.txt", c.meta);

  // The folder is given as ".", so the messages name ./official_ir_01.rgb or ./official_meta.txt.
  ProcessResult r = runProgram(kPreview, dir.path(), {}, {"."});

  const std::string file = (fs::path(".") / (c.metaProblem ? "official_meta.txt" : "official_ir_01.rgb")).string();
  EXPECT_EQ(r.exitCode, c.exitCode);
  // A row with an empty problem expects nothing at all on standard error.
  EXPECT_EQ(r.err, c.problem[0] ? asText("brenvik_preview: " + file + c.problem + "\n") : "");
  // Exit code 2 is the unreadable-metadata row, where no picture is checked; with 1 frames 0 and 2
  // are still converted but frame 1 is not, and with 0 all three are.
  if (c.exitCode == 2) return;
  EXPECT_EQ(decodePng(dir.path() / "official_ir_00.png").pixels, good);
  EXPECT_EQ(decodePng(dir.path() / "official_ir_02.png").pixels, good);
  EXPECT_EQ(fs::exists(dir.path() / "official_ir_01.png"), c.exitCode == 0);
}

// 24 bytes, one whole 4 x 2 x 3 frame.
const char k24[] = "012345678901234567890123";

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewBadInput,
    ::testing::Values(
        BadInput{"all_good", "0 4 2 3\n1 4 2 3\n2 4 2 3\n", k24, 0, "", false},
        BadInput{"crlf_lines", "0 4 2 3\r\n1 4 2 3\r\n2 4 2 3\r\n", k24, 0, "", false},
        BadInput{"no_metadata_file", nullptr, k24, 2, ": can't be read", true},
        BadInput{"missing_frame", "0 4 2 3\n1 4 2 3\n2 4 2 3\n", nullptr, 1, ": the frame file is missing", false},
        BadInput{"short_frame", "0 4 2 3\n1 4 2 3\n2 4 2 3\n", "0123456789", 1,
                 ": the frame file holds 10 bytes, 24 expected", false},
        BadInput{"long_frame", "0 4 2 3\n1 4 2 3\n2 4 2 3\n", "0123456789012345678901234567", 1,
                 ": the frame file holds 28 bytes, 24 expected", false},
        BadInput{"three_numbers", "0 4 2 3\n1 4 2\n2 4 2 3\n", k24, 1, ":2: not a line \"N A B C\": \"1 4 2\"", true},
        BadInput{"words", "0 4 2 3\nsaved 8 frames\r\n2 4 2 3\n", k24, 1,
                 ":2: not a line \"N A B C\": \"saved 8 frames\"", true},
        BadInput{"number_too_big", "0 4 2 3\n1 4 99999999999 3\n2 4 2 3\n", k24, 1,
                 ":2: not a line \"N A B C\": \"1 4 99999999999 3\"", true},
        BadInput{"five_bytes_per_pixel", "0 4 2 3\n1 4 2 5\n2 4 2 3\n", k24, 1,
                 ": unsupported bytes per pixel 5 (1 grey, 2 16-bit grey, 3 RGB, 4 RGBA)", false},
        BadInput{"no_bytes_per_pixel", "0 4 2 3\n1 4 2 0\n2 4 2 3\n", k24, 1,
                 ": unsupported bytes per pixel 0 (1 grey, 2 16-bit grey, 3 RGB, 4 RGBA)", false},
        BadInput{"negative_width", "0 4 2 3\n1 -4 2 3\n2 4 2 3\n", k24, 1, ": no picture of -4 x 2 pixels", false},
        BadInput{"zero_height", "0 4 2 3\n1 4 0 3\n2 4 2 3\n", k24, 1, ": no picture of 4 x 0 pixels", false},
        BadInput{"too_wide", "0 4 2 3\n1 40000 2 3\n2 4 2 3\n", k24, 1, ": 40000 x 2 pixels is too large", false},
        BadInput{"too_many_bytes", "0 4 2 3\n1 30000 30000 4\n2 4 2 3\n", k24, 1, ": 30000 x 30000 pixels is too large",
                 false}),
    RowName());

// Each row is a command line with the exit code and stream its usage is expected on, as
// expectUsage checks them.
class PreviewCommandLine : public ::testing::TestWithParam<CommandLine> {};

// Asking for help is no mistake: the usage goes to standard output with exit code 0. A
// mistake shows it on standard error with 2, and nothing is converted.
TEST_P(PreviewCommandLine, UsageGoesWhereItBelongs) {
  expectUsage(kPreview, GetParam(), "usage: brenvik_preview [--swap] [DIR]");
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewCommandLine,
                         ::testing::Values(CommandLine{"help", {"--help"}, 0, true, false},
                                           CommandLine{"short_help", {"-h"}, 0, true, false},
                                           CommandLine{"help_after_a_folder", {".", "--help"}, 0, true, false},
                                           CommandLine{"unknown_option", {"--width"}, 2, false, true},
                                           CommandLine{"two_folders", {"a", "b"}, 2, false, true}),
                         RowName());

// A recording of brenvik_record: the frames asked for, each pixel for pixel its bytes.
TEST(PreviewRecording, FramesInTheRangeAsPictures) {
  // Six frames of 40 x 30 RGB recorded into rec with BRENVIK_SIM_FPS 0, then only frames 2 to 4
  // are asked of the preview.
  Layout at;
  ProcessResult rec = runProgram(BRENVIK_RECORD, at.work.path(),
                                 {{"BRENVIK_SIM_WIDTH", "40"}, {"BRENVIK_SIM_HEIGHT", "30"}, {"BRENVIK_SIM_FPS", "0"}},
                                 {"--frames", "6", "--queue", "4096", "rec"});
  ASSERT_EQ(rec.exitCode, 0) << rec.err;
  ProcessResult r = runProgram(kPreview, at.work.path(), {}, {"--frames", "2-4", "rec"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (int n = 0; n < 6; ++n) {
    char name[32];
    // %06d pads to six digits, so frame 2 becomes frame_000002.png, written inside rec.
    snprintf(name, sizeof name, "frame_%06d.png", n);
    const fs::path png = at.work.path() / "rec" / name;
    // Frames outside 2-4 must have no picture at all, not merely a skipped check.
    ASSERT_EQ(fs::exists(png), n >= 2 && n <= 4) << name;
    if (n < 2 || n > 4) continue;
    const Picture p = decodePng(png);
    EXPECT_EQ(p.width, 40);
    EXPECT_EQ(p.height, 30);
    EXPECT_EQ(p.pixels, rendered(40, 30, 3, n)) << name;
  }
  // A range whose first frame comes after its last is a command-line mistake: exit 2 and a message
  // about FIRST-LAST.
  ProcessResult bad = runProgram(kPreview, at.work.path(), {}, {"--frames", "4-2", "rec"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("--frames takes FIRST-LAST"), std::string::npos) << bad.err;
}

// A recording as brenvik_record leaves it in `dir`: `frames` frames of 4 x 2 x 3 bytes,
// frame n's bytes all n + 1.
void writeRecording(const fs::path& dir, int frames) {
  fs::create_directories(dir);
  std::string raw, index = "number,offset,a,b,c,time_ns,lost_before\n";
  for (int n = 0; n < frames; ++n) {
    raw += std::string(24, static_cast<char>(n + 1));
    // Frames are back to back, so frame n starts at byte 24 n and its time is n * 1000.
    index += std::to_string(n) + "," + std::to_string(24 * n) + ",4,2,3," + std::to_string(n * 1000) + ",0\n";
  }
  writeFile(dir / "frames.raw", raw);
  writeFile(dir / "frames.csv", index);
  // A complete recording.json whose count matches the lines written, which the damage cases then
  // contradict.
  writeFile(dir / "recording.json", "{\"complete\": true, \"frames\": " + std::to_string(frames) + "}\n");
}

// Line `number` of the recording's frames.csv (1: the header) becomes `text`; none when empty.
void replaceLine(const fs::path& dir, int number, const std::string& text) {
  // Lines are numbered from 1, the header included; an empty text drops the line instead of
  // leaving a blank one.
  std::string index = readFile(dir / "frames.csv"), out;
  size_t at = 0;
  for (int n = 1; at < index.size(); ++n) {
    // Every line writeRecording makes ends in a newline, so end falls just past it and the next
    // line starts there.
    const size_t end = index.find('\n', at) + 1;
    out += n == number ? (text.empty() ? "" : text + "\n") : index.substr(at, end - at);
    at = end;
  }
  writeFile(dir / "frames.csv", out);
}

// Keeps only the first `size` bytes of the file, the way a crash or full disk would leave it.
void cutFile(const fs::path& file, size_t size) { writeFile(file, readFile(file).substr(0, size)); }

// Each row damages a fresh six-frame recording, then states the exit code, the one message and how
// many leading frames still become pictures.
struct BrokenRecording {
  const char* name;
  std::function<void(const fs::path&)> damage;
  int exitCode;
  const char* problem;  // the message after "brenvik_preview: ", its file relative to the recording
  int pictures;         // frames 0 to this less one are converted
};
void PrintTo(const BrokenRecording& c, std::ostream* os) { *os << c.name; }

class PreviewBrokenRecording : public ::testing::TestWithParam<BrokenRecording> {};

// A recording broken as a crash, a full disk or a hand leaves it: its frames are read up
// to the last whole, well-formed one, never beyond what a complete recording.json counts,
// and the line where reading stops is named.
TEST_P(PreviewBrokenRecording, ReadsItsWholeFramesAndNamesWhereItStops) {
  const BrokenRecording& c = GetParam();
  TempDir work;
  const fs::path dir = work.path() / "rec";
  writeRecording(dir, 6);
  c.damage(dir);
  ProcessResult r = runProgram(kPreview, work.path(), {}, {"rec"});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_EQ(r.err, c.problem[0] ? asText("brenvik_preview: " + (fs::path("rec") / c.problem).string() + "\n") : "");
  for (int n = 0; n < 6; ++n) {
    // Single-digit frame numbers padded by hand to the six-digit names the preview writes.
    const fs::path png = dir / ("frame_00000" + std::to_string(n) + ".png");
    ASSERT_EQ(fs::exists(png), n < c.pictures) << png;
    if (n < c.pictures) {
      EXPECT_EQ(decodePng(png).pixels, std::string(24, static_cast<char>(n + 1)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewBrokenRecording,
    ::testing::Values(
        BrokenRecording{"intact", [](const fs::path&) {}, 0, "", 6},
        BrokenRecording{"raw_cut_in_frame_3", [](const fs::path& d) { cutFile(d / "frames.raw", 84); }, 1,
                        "frames.csv:5: frame 3: its 24 bytes from byte 72 end beyond frames.raw (84 bytes); "
                        "no frame from here on is read",
                        3},
        BrokenRecording{"line_cut_short",
                        [](const fs::path& d) { cutFile(d / "frames.csv", readFile(d / "frames.csv").size() - 3); }, 1,
                        "frames.csv:7: a line cut short: the recording ended while it was written; no frame from "
                        "here on is read",
                        5},
        BrokenRecording{"malformed_line", [](const fs::path& d) { replaceLine(d, 4, "2,48"); }, 1,
                        "frames.csv:4: not a line number,offset,a,b,c,time_ns,lost_before: \"2,48\"; no frame from "
                        "here on is read",
                        2},
        BrokenRecording{"negative_dimensions", [](const fs::path& d) { replaceLine(d, 4, "2,48,-4,2,3,2000,0"); }, 1,
                        "frames.csv:4: frame 2: dimensions -4 x 2 x 3 describe no frame; no frame from here on is read",
                        2},
        BrokenRecording{"offset_beyond_the_file", [](const fs::path& d) { replaceLine(d, 4, "2,4800,4,2,3,2000,0"); },
                        1,
                        "frames.csv:4: frame 2 starts at byte 4800, where the frame before it ends at 48; no frame "
                        "from here on is read",
                        2},
        BrokenRecording{
            "more_lines_than_counted",
            [](const fs::path& d) { writeFile(d / "recording.json", "{\"complete\": true, \"frames\": 4}"); }, 1,
            "frames.csv:6: a line beyond the 4 frames recording.json counts; no frame from here on is "
            "read",
            4},
        BrokenRecording{"fewer_lines_than_counted", [](const fs::path& d) { replaceLine(d, 7, ""); }, 1,
                        "frames.csv: recording.json counts 6 frames, but only 5 are listed whole", 5},
        BrokenRecording{"info_not_json",
                        [](const fs::path& d) { writeFile(d / "recording.json", "{\"complete\": tr"); }, 0,
                        "recording.json: not a JSON object; the frames are read by frames.csv alone", 6}),
    RowName());

// Folder names outside ASCII, for both a capture and a recording.
class PreviewFolderNames : public ::testing::TestWithParam<const char*> {};

// A capture and a recording in folders of any language, on Windows beyond its ANSI code
// page too.
TEST_P(PreviewFolderNames, ReadsAndWritesThere) {
  const std::string name = GetParam();
  TempDir work;
  // u8Path turns the UTF-8 name into a path, so the folders are made under exactly those
  // characters.
  const fs::path capture = work.path() / u8Path(name) / "capture", recording = work.path() / u8Path(name) / "rec";
  fs::create_directories(capture);
  writeFile(capture / "official_meta.txt", "0 4 2 3\n");
  writeFile(capture / "official_ir_00.rgb", std::string(24, '\x7f'));
  writeRecording(recording, 2);
  for (const std::string& dir : {name + "/capture", name + "/rec"}) {
    ProcessResult r = runProgram(kPreview, work.path(), {}, {dir});
    EXPECT_EQ(r.exitCode, 0) << dir << ": " << r.err;
    // The program's standard output must carry the folder's name unchanged.
    EXPECT_NE(r.out.find(name), std::string::npos) << r.out;
  }
  EXPECT_EQ(decodePng(capture / "official_ir_00.png").pixels, std::string(24, '\x7f'));
  // Frame 1 of writeRecording is 24 bytes of value 2.
  EXPECT_EQ(decodePng(recording / "frame_000001.png").pixels, std::string(24, '\2'));
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewFolderNames, ::testing::Values("März", "Jörg", "東京"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Row names are made from the index, because a test name may hold only
                           // letters, digits and underscores, which these folder names break.
                           return "name_" + std::to_string(info.index);
                         });

}  // namespace
