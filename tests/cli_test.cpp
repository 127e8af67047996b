// The commands' command lines: whole numbers, and the reader that takes a table of options.
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "test_support.h"

namespace {

struct NumberCase {
  const char* name;
  const char* text;
  bool accepted;
  int value;
};
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class WholeNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(WholeNumber, TakesDigitsWithinRangeOnly) {
  const NumberCase& c = GetParam();
  // -7 lies outside 1 to 600, so an accepted row whose parse never wrote the output would fail the
  // value check instead of matching by chance.
  int value = -7;
  // Every row uses the range 1 to 600, so "0" and "601" probe one step past each end, and "1" and
  // "600" hit the ends themselves.
  EXPECT_EQ(wholeNumber(c.text, 1, 600, &value), c.accepted);
  if (c.accepted) {
    EXPECT_EQ(value, c.value);
  }
}

// The rows cover the exact bounds and leading zeros ("0005" gives 5). They also cover refusals: a
// sign, trailing text, empty text, a null pointer, and ten digits whose size alone must not slip
// through.
INSTANTIATE_TEST_SUITE_P(Cases, WholeNumber,
                         ::testing::Values(NumberCase{"low_end", "1", true, 1},
                                           NumberCase{"high_end", "600", true, 600},
                                           NumberCase{"leading_zeros", "0005", true, 5},
                                           NumberCase{"below", "0", false, 0}, NumberCase{"above", "601", false, 0},
                                           NumberCase{"sign", "+5", false, 0}, NumberCase{"negative", "-5", false, 0},
                                           NumberCase{"trailing_text", "5s", false, 0},
                                           NumberCase{"empty", "", false, 0}, NumberCase{"null", nullptr, false, 0},
                                           // Would wrap an int if it were converted.
                                           NumberCase{"ten_digits", "4294967301", false, 0}),
                         RowName());

// What a command made of every kind of option read from one command line.
struct Read {
  bool flag = false;
  // The defaults 5 and {-1, -1} are what the "nothing" row expects back, which shows the reader
  // leaves a field alone unless its option is named.
  int number = 5;
  std::string text;
  int pair[2] = {-1, -1};
  std::vector<std::string> operands;
};

struct LineCase {
  const char* name;
  std::vector<const char*> args;
  // A code of 0 or 2 means the command stops at once: 0 after --help or --version, 2 after a
  // mistake.
  int code;              // -1: go on
  std::string out, err;  // the start of what each stream got; "" for nothing
  Read read;             // what was read, when it goes on
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// The err stream must hold one line naming the mistake followed by exactly this text, and --help
// must write exactly this text to out.
const char kUsage[] = "usage: cmd [--flag] [--number N] [--text T] [--pair X,Y] [DIR]\n";

// Everything written to a stream, read back.
std::string contents(FILE* file) {
  std::string text;
  // The reader wrote through this same FILE, so its position sits at the end; without rewinding,
  // fgetc would return EOF at once and the text would look empty.
  rewind(file);
  // ch is an int so that EOF stays distinct from every byte value fgetc can return.
  for (int ch; (ch = fgetc(file)) != EOF;) text += static_cast<char>(ch);
  return text;
}

class CommandLineReader : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineReader, ReadsTheTableOrNamesTheMistake) {
  const LineCase& c = GetParam();
  Read read;
  // The table names the command, gives its usage, and has four options that write into read's
  // fields. The last field, 1, matches the rows where one operand ("dir") is taken and a second
  // ("b") is refused.
  const CommandLine line = {"cmd",
                            kUsage,
                            {flagOption("--flag", &read.flag), numberOption("--number", 1, 600, &read.number),
                             textOption("--text", &read.text), pairOption("--pair", 0, 99, &read.pair)},
                            1};
  // argv[0] is the command's own name, as main receives it, and the row's arguments follow it.
  std::vector<const char*> argv = {"cmd"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  ASSERT_TRUE(out && err);
  // read.operands collects the operands, so the comparison below sees them beside the option
  // values.
  EXPECT_EQ(readCommandLine(static_cast<int>(argv.size()), argv.data(), line, &read.operands, out, err), c.code);
  const std::string outText = contents(out), errText = contents(err);
  fclose(out);
  fclose(err);
  EXPECT_EQ(outText.substr(0, c.out.size()), c.out);
  // Together with the prefix check above, "" in a row means the stream got nothing at all.
  // Otherwise only the start is checked, as with "cmd 1." for --version.
  EXPECT_EQ(outText.empty(), c.out.empty()) << outText;
  EXPECT_EQ(errText.substr(0, c.err.size()), c.err);
  EXPECT_EQ(errText.empty(), c.err.empty()) << errText;
  if (!c.err.empty()) {
    // One line names the mistake; the usage follows it.
    EXPECT_EQ(errText.substr(errText.find('\n') + 1), kUsage);
  }
  // Values are compared only when the reader says go on, because the rows that stop give no
  // expected values.
  if (c.code < 0) {
    EXPECT_EQ(read.flag, c.read.flag);
    EXPECT_EQ(read.number, c.read.number);
    EXPECT_EQ(read.text, c.read.text);
    EXPECT_EQ(read.pair[0], c.read.pair[0]);
    EXPECT_EQ(read.pair[1], c.read.pair[1]);
    EXPECT_EQ(read.operands, c.read.operands);
  }
}

// Builds a row's expected Read in one expression, in the order flag, number, text, pair X, pair Y,
// operands.
Read made(bool flag, int number, std::string text, int x, int y, std::vector<std::string> operands) {
  Read r;
  r.flag = flag, r.number = number, r.text = std::move(text), r.pair[0] = x, r.pair[1] = y;
  r.operands = std::move(operands);
  return r;
}

// "short_help_after_a_mistake" and "version_after_a_mistake" show that -h and --version win over
// an earlier unknown option, exiting 0 with nothing on err. After "--", even --version is an
// operand.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineReader,
    ::testing::Values(
        LineCase{.name = "nothing", .args = {}, .code = -1, .read = made(false, 5, "", -1, -1, {})},
        LineCase{.name = "everything",
                 .args = {"--flag", "--number", "600", "--text", "a b", "--pair", "3,99", "dir"},
                 .code = -1,
                 .read = made(true, 600, "a b", 3, 99, {"dir"})},
        LineCase{.name = "values_after_equals",
                 .args = {"--number=7", "--pair=0,0", "--text=x=y"},
                 .code = -1,
                 .read = made(false, 7, "x=y", 0, 0, {})},
        LineCase{.name = "dash_dash_ends_the_options",
                 .args = {"--", "--flag"},
                 .code = -1,
                 .read = made(false, 5, "", -1, -1, {"--flag"})},
        LineCase{.name = "help", .args = {"--help"}, .code = 0, .out = kUsage},
        LineCase{.name = "short_help_after_a_mistake", .args = {"--bad", "-h"}, .code = 0, .out = kUsage},
        LineCase{.name = "unknown_option", .args = {"--bad"}, .code = 2, .err = "cmd: unknown option \"--bad\"\n"},
        LineCase{.name = "number_out_of_range",
                 .args = {"--number", "0"},
                 .code = 2,
                 .err = "cmd: --number takes a whole number from 1 to 600, not \"0\"\n"},
        LineCase{.name = "number_missing",
                 .args = {"--number"},
                 .code = 2,
                 .err = "cmd: --number needs a whole number from 1 to 600\n"},
        LineCase{.name = "empty_text",
                 .args = {"--text", ""},
                 .code = 2,
                 .err = "cmd: --text takes a value that is not empty, not \"\"\n"},
        LineCase{.name = "pair_without_comma",
                 .args = {"--pair", "3"},
                 .code = 2,
                 .err = "cmd: --pair takes X,Y, each a whole number from 0 to 99, not \"3\"\n"},
        LineCase{.name = "pair_out_of_range",
                 .args = {"--pair", "3,100"},
                 .code = 2,
                 .err = "cmd: --pair takes X,Y, each a whole number from 0 to 99, not \"3,100\"\n"},
        LineCase{.name = "flag_with_value", .args = {"--flag=1"}, .code = 2, .err = "cmd: --flag takes no value\n"},
        LineCase{.name = "too_many_operands", .args = {"a", "b"}, .code = 2, .err = "cmd: unexpected argument \"b\"\n"},
        LineCase{.name = "version", .args = {"--version"}, .code = 0, .out = "cmd 1."},
        LineCase{.name = "version_after_a_mistake", .args = {"--bad", "--version"}, .code = 0, .out = "cmd 1."},
        LineCase{.name = "version_after_dash_dash_is_an_operand",
                 .args = {"--", "--version"},
                 .code = -1,
                 .read = made(false, 5, "", -1, -1, {"--version"})}),
    RowName());

// --version names the command, its version and the camera library's, in one line.
TEST(CommandLineReader, VersionIsOneLine) {
  const std::string line = versionLine("brenvik_doctor");
  // rfind starting at position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(line.rfind("brenvik_doctor 1.", 0), 0u) << line;
  EXPECT_NE(line.find(" (brenvik_camera 1."), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

struct PathCase {
  const char* name;
  std::string value;
  bool accepted;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class PathOption : public ::testing::TestWithParam<PathCase> {};

// A path that would depend on the working directory is refused, with the usage.
TEST_P(PathOption, TakesAnAbsolutePathOnly) {
  const PathCase& c = GetParam();
  std::string path;
  // Only --sdk is known here and 0 operands are allowed, so the three-element argv below holds
  // just the option and its value.
  const CommandLine line = {"cmd", kUsage, {pathOption("--sdk", &path)}, 0};
  // c.value.c_str() stays valid because c refers to the parameter, which outlives the call.
  const char* argv[] = {"cmd", "--sdk", c.value.c_str()};
  std::vector<std::string> operands;
  FILE* err = tmpfile();
  ASSERT_TRUE(err);
  // Only err is captured; nothing written to out is compared in these rows.
  EXPECT_EQ(readCommandLine(3, argv, line, &operands, stdout, err), c.accepted ? -1 : 2);
  const std::string errText = contents(err);
  fclose(err);
  // A refused value leaves path empty, so the option writes its target only when the value is
  // accepted.
  EXPECT_EQ(path, c.accepted ? c.value : "");
  // Unlike the line table, the whole err text is compared here: the mistake's line quoting the
  // value, then the usage.
  EXPECT_EQ(errText, c.accepted ? "" : "cmd: --sdk takes an absolute path, not \"" + c.value + "\"\n" + kUsage);
}

// The absolute row is built from the working directory at run time, so it is absolute on whichever
// system runs it. A bare name, a subfolder path, "./" and "" are all refused.
INSTANTIATE_TEST_SUITE_P(Cases, PathOption,
                         ::testing::Values(PathCase{"absolute", (fs::current_path() / "Brenvik.dll").string(), true},
                                           PathCase{"bare_name", "Brenvik.dll", false},
                                           PathCase{"relative", "sdk/Brenvik.dll", false},
                                           PathCase{"dot", "./Brenvik.dll", false}, PathCase{"empty", "", false}),
                         RowName());

}  // namespace
