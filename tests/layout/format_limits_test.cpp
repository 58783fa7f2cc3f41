// Layout strings at the limits found by fuzzing: widths that do not fit the parsed form, and real
// values whose scaled digits overflow a 64-bit integer.
#include <gtest/gtest.h>

#include <string>

#include "layout/format.h"

namespace {

using layout::format_record;

TEST(LayoutLimits, WidthsBeyondTheParsedFormAreRefused) {
  // Such widths once wrapped to negative numbers and the write asked for a string of 2^64 characters.
  for (const char* bad : {"(F63702.2)", "(I40000)", "(A40000)", "(E8.40000)", "(F8.99999)"})
    EXPECT_THROW(layout::Format{bad}, layout::Fault) << bad;
  // The largest width kept still writes (a starred field of that width).
  EXPECT_EQ(format_record("(F32767.2)", 1.0f).size(), 32767u);
}

TEST(LayoutLimits, LargeValuesWithManyDecimalsKeepTheirDigits) {
  // 2^49 and 2^60 are exact floats; times 10^5 they exceed 2^64, which once overflowed the conversion.
  EXPECT_EQ(format_record("(F22.5)", 562949953421312.0f), " 562949953421312.00000");
  EXPECT_EQ(format_record("(F26.5)", -1152921504606846976.0f), "-1152921504606846976.00000");
  EXPECT_EQ(format_record("(F8.12)", 3.0e7f), "********");
  EXPECT_EQ(format_record("(F12.10)", 0.5f), "0.5000000000");
}

}  // namespace
