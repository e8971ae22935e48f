// Tests of the judging of download entries: the age test's reading of the date field, and
// what judging each kind of span gives.
#include "filter/entry_judge.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "filter/download_reader.h"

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

// The system file list: A.ZIP alone is on the board.
class OneName : public NameLookup {
 public:
  bool contains(std::string_view name) override { return name == "A.ZIP"; }
};

enum class Tests { kBoth, kDateOnly, kScanOnly, kBothKeepingMissing, kNone };

// What a row's spans gave together, as the filter takes them one after the other.
struct Taken {
  std::string kept;
  std::string shown;
  EntryCounts counts;
  bool lineOpen = false;
};

Taken judgeAll(Tests tests, bool dryRun,
               const std::vector<std::pair<SpanKind, std::string>>& spans) {
  FilterSettings settings;
  settings.dateFilter = tests != Tests::kScanOnly && tests != Tests::kNone;
  settings.existenceScan = tests != Tests::kDateOnly && tests != Tests::kNone;
  settings.cutoff = kJanuary15th1993;
  settings.dryRun = dryRun;
  OneName names;
  EntryJudge judge(settings, &names);
  if (tests == Tests::kBothKeepingMissing)
    judge.keepMissingFiles();
  Taken taken;
  for (const auto& [kind, span] : spans) {
    // Buffers lent from an earlier span hold nothing of it once judged again.
    Judged judged = judge.judge(span, kind, Judged{"stale", "stale", {9, 9, 9}, true});
    taken.kept += judged.kept;
    taken.shown += judged.shown;
    taken.counts.add(judged.counts);
    taken.lineOpen = judged.lineOpen;
  }
  return taken;
}

// Each row is judged twice: in a real run, which keeps `kept` and shows nothing, and in a dry
// run, which keeps nothing and shows `shown`; both count alike.
TEST(EntryJudgeTest, WhatEachSpanGives) {
  const std::string kKept = "1,D,01-15-1993,U,A.ZIP,x";
  const std::string kOld = "2,D,01-14-1993,U,A.ZIP,x";
  const std::string kGone = "3,D,01-15-1993,U,B.ZIP,x";
  const std::string kOldAndGone = "4,D,01-14-1993,U,B.ZIP,x";
  // Lines of exactly the head's length and one byte longer: the longer is judged by the
  // fields that end within its head, which its file name does not.
  const std::string kNameAtEnd = ",01-15-1993,U,B.ZIP";
  const std::string kHeadLong =
      "1," + std::string(kLineHeadBytes - 2 - kNameAtEnd.size(), 'p') + kNameAtEnd;
  // A date field cut by the head's end is not read: the whole line would be too old.
  const std::string kDateCut = "1," + std::string(kLineHeadBytes - 4, 'p') + ",01-14-1993,U,B.ZIP";
  const std::string kOldLong = kOld + "," + std::string(70000, 'p');
  const std::string kOldHead = kOldLong.substr(0, kLineHeadBytes);
  struct Case {
    const char* what;
    Tests tests;
    std::vector<std::pair<SpanKind, std::string>> spans;
    std::string kept;
    std::string shown;
    EntryCounts counts;
    bool lineOpen;
  };
  using enum SpanKind;
  const Case kCases[] = {
      {"a run of lines, age judged first",
       Tests::kBoth,
       {{kLines, kKept + "\r\n" + kOld + "\r\n" + kGone + "\r\n" + kOldAndGone + "\n"}},
       kKept + "\r\n",
       "old: " + kOld + "\ngone: " + kGone + "\nold: " + kOldAndGone + "\n",
       {4, 1, 2},
       false},
      {"CRs dropped wherever they stand; empty lines are entries",
       Tests::kBoth,
       {{kLines, kKept + "\r\r\n\r\n\n2,D,01-14-1993,U,A.\rZIP\r\n"}},
       kKept + "\r\n\r\n\r\n",
       "old: 2,D,01-14-1993,U,A.ZIP\n",
       {4, 0, 1},
       false},
      {"a line without a test's field is kept by it; commas in a row make no field",
       Tests::kBoth,
       {{kLines, "1,D\n1,D,01-01-1990,U\n1,D,01-15-1993,U\n1,,D,,01-15-1993,,U,,B.ZIP\n"}},
       "1,D\r\n1,D,01-15-1993,U\r\n",
       "old: 1,D,01-01-1990,U\ngone: 1,,D,,01-15-1993,,U,,B.ZIP\n",
       {4, 1, 1},
       false},
      {"single lines, an empty one among them",
       Tests::kBoth,
       {{kLine, kKept}, {kLine, kOld}, {kLine, ""}, {kLine, kGone}},
       kKept + "\r\n\r\n",
       "old: " + kOld + "\ngone: " + kGone + "\n",
       {4, 1, 1},
       false},
      {"a line of the head's length is judged whole, its CR not counted",
       Tests::kBoth,
       {{kLines, kHeadLong + "\r\n"}, {kLine, kHeadLong}},
       "",
       "gone: " + kHeadLong + "\ngone: " + kHeadLong + "\n",
       {2, 2, 0},
       false},
      {"a byte longer, by its head's fields: in a run, or as head and piece",
       Tests::kBoth,
       {{kLines, kHeadLong + "x\r\n"}, {kLongHead, kHeadLong}, {kLastPiece, "x"}},
       kHeadLong + "x\r\n" + kHeadLong + "x\r\n",
       "",
       {2, 0, 0},
       false},
      {"a date cut by the head's end is not read",
       Tests::kBoth,
       {{kLines, kDateCut + "\r\n"},
        {kLongHead, kDateCut.substr(0, kLineHeadBytes)},
        {kLastPiece, kDateCut.substr(kLineHeadBytes)}},
       kDateCut + "\r\n" + kDateCut + "\r\n",
       "",
       {2, 0, 0},
       false},
      {"a long dropped line in a run is shown whole",
       Tests::kBoth,
       {{kLines, kOldLong + "\r\n"}},
       "",
       "old: " + kOldLong + "\n",
       {1, 0, 1},
       false},
      {"pieces go where their head went, counted once",
       Tests::kBoth,
       {{kLongHead, kOldHead},
        {kPiece, kOldLong.substr(kLineHeadBytes, 10)},
        {kLastPiece, kOldLong.substr(kLineHeadBytes + 10)},
        {kLongHead, kHeadLong},
        {kLastPiece, "x"}},
       kHeadLong + "x\r\n",
       "old: " + kOldLong + "\n",
       {2, 0, 1},
       false},
      {"a long line whose end is still to come",
       Tests::kBoth,
       {{kLongHead, kHeadLong}, {kPiece, "x"}},
       kHeadLong + "x",
       "",
       {1, 0, 0},
       true},
      {"a dropped long line whose end is still to come",
       Tests::kBoth,
       {{kLongHead, kOldHead}},
       "",
       "old: " + kOldHead,
       {1, 0, 1},
       true},
      {"age alone",
       Tests::kDateOnly,
       {{kLines, kOld + "\n" + kGone + "\n"}},
       kGone + "\r\n",
       "old: " + kOld + "\n",
       {2, 0, 1},
       false},
      {"the scan alone",
       Tests::kScanOnly,
       {{kLines, kOld + "\n" + kOldAndGone + "\n"}},
       kOld + "\r\n",
       "gone: " + kOldAndGone + "\n",
       {2, 1, 0},
       false},
      {"files not found kept once a directory was not seen",
       Tests::kBothKeepingMissing,
       {{kLines, kGone + "\n" + kOldAndGone + "\n"}},
       kGone + "\r\n",
       "old: " + kOldAndGone + "\n",
       {2, 0, 1},
       false},
      {"no test: every line kept and counted",
       Tests::kNone,
       {{kLines, kOld + "\n" + kGone + "\n"}, {kLine, kOldAndGone}},
       kOld + "\r\n" + kGone + "\r\n" + kOldAndGone + "\r\n",
       "",
       {3, 0, 0},
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    for (bool dryRun : {false, true}) {
      SCOPED_TRACE(dryRun ? "dry run" : "real run");
      Taken taken = judgeAll(c.tests, dryRun, c.spans);
      EXPECT_TRUE(taken.kept == (dryRun ? "" : c.kept)) << taken.kept.substr(0, 80);
      EXPECT_TRUE(taken.shown == (dryRun ? c.shown : "")) << taken.shown.substr(0, 80);
      EXPECT_EQ(taken.counts.linesProcessed, c.counts.linesProcessed);
      EXPECT_EQ(taken.counts.filesMissing, c.counts.filesMissing);
      EXPECT_EQ(taken.counts.deletedByAge, c.counts.deletedByAge);
      EXPECT_EQ(taken.lineOpen, c.lineOpen);
    }
  }
}

}  // namespace
}  // namespace siftlist
