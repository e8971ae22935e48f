// Tests of the judging of one download entry: the age test's reading of the date field.
#include "filter/entry_judge.h"

#include <gtest/gtest.h>

namespace siftlist {
namespace {

constexpr CutoffDate kJanuary15th1993{1, 15, 93};

TEST(IsTooOldTest, ComparesYearThenMonthThenDay) {
  struct Case {
    const char* date;
    CutoffDate cutoff;
    bool tooOld;
  };
  constexpr CutoffDate k2024{1, 1, 124};
  constexpr Case kCases[] = {
      {"01-15-1993", kJanuary15th1993, false},  // The cutoff day itself passes.
      {"01-16-1993", kJanuary15th1993, false},
      {"01-14-1993", kJanuary15th1993, true},
      {"12-31-1992", kJanuary15th1993, true},
      {"02-01-1992", kJanuary15th1993, true},
      {"01-01-1994", kJanuary15th1993, false},
      {"01-15-93", kJanuary15th1993, true},  // A two-digit year is year -1807.
      {"13-01-1993", kJanuary15th1993, false},
      {"01-00-1993", kJanuary15th1993, true},
      {"00-31-1993", kJanuary15th1993, true},
      {"1-15-1993", kJanuary15th1993, false},
      {"-01-14-1993", kJanuary15th1993, true},   // Hyphens at the start make no part.
      {"01--14--1993", kJanuary15th1993, true},  // Nor do hyphens side by side.
      {"01-14-1993-12-31-2099", kJanuary15th1993, true},
      {"+01-+16-+1993", kJanuary15th1993, false},
      {" 01-\t14- 1993", kJanuary15th1993, true},
      {"01-14-1993x", kJanuary15th1993, true},
      {"ab-cd-efgh", kJanuary15th1993, true},   // 0, 0 and year -1900.
      {"01-14-40000", kJanuary15th1993, true},  // 40000 is -25536 in 16 bits.
      {"01-16-67526", kJanuary15th1993, true},  // 67526 is 1990 in 16 bits.
      {"12-31-2023", k2024, true},
      {"01-01-2024", k2024, false},
      {"01-14", kJanuary15th1993, false},  // Fewer than three parts cannot be judged.
      {"1993", kJanuary15th1993, false},
      {"--", kJanuary15th1993, false},
      {"", kJanuary15th1993, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(isTooOld(c.date, c.cutoff), c.tooOld);
  }
}

}  // namespace
}  // namespace siftlist
