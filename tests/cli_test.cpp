// The whole numbers the commands take on their command lines.
#include "cli/cli.h"

#include <gtest/gtest.h>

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
  int value = -7;
  EXPECT_EQ(wholeNumber(c.text, 1, 600, &value), c.accepted);
  if (c.accepted) {
    EXPECT_EQ(value, c.value);
  }
}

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

}  // namespace
