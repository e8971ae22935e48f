// Tests of the command line: the options, the age cutoff and the path list file's search.
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fake_host.h"

namespace siftlist {
namespace {

// Runs tables of argument lists through the reader of the command line against a simulated host
// and compares the options, the cutoff and the exact error text. The fixture maps drive C:, PATH
// and the current directory, and its read() starts from fresh options, so cases in one table do
// not leak switches into each other. A result of -1 means that the run would go on, 253 that an
// argument was refused and 255 that a file needed later could not be had. Refusal comes before any
// file is looked for, and several tests depend on that order. The answers to --help and --version
// are tested through a separate call that ends with 0.
constexpr char kUsage[] =
    "\nUsage:   SIFTLIST <options>\n\nOption:               Example:\n\n"
    "  -o<ddd>             -o365            Delete entries >ddd days old.\n"
    "  -p<mm/dd/yy>        -p01/01/93       Delete entries prior to date.\n"
    "  -l pathfile[.pth]   -l dirlist.pth   Use ASCII path list file.\n"
    "  -n                  -o730 -n         Skip file existence scan.\n"
    "  -s                  -s               Slow Mode.\n";

// It starts with the full stop because it follows the looked-for name directly in the message.
constexpr char kNotLocatedTail[] =
    ".\n        File must be in the current directory or in the DOS path.\n";

using Arguments = std::array<const char*, 4>;  // Unused places stay null.

// Puts the program's name first, as in a real argument vector, and leaves out the null places. An
// empty string is not null, so the case {""} does pass an empty argument.
std::vector<std::string> commandLine(const Arguments& arguments) {
  std::vector<std::string> line{"SIFTLIST"};
  for (const char* argument : arguments) {
    if (argument != nullptr)
      line.emplace_back(argument);
  }
  return line;
}

// Gives the trace text for a failing case. The brackets keep empty arguments and spaces visible:
// {"-o", "30"} shows as "[-o] [30]", while {"-o 30"} shows as "[-o 30]".
std::string shown(const Arguments& arguments) {
  std::string text;
  for (const char* argument : arguments) {
    if (argument != nullptr)
      text += std::string(text.empty() ? "" : " ") + "[" + argument + "]";
  }
  return text;
}

// GoogleTest builds a new fixture for each test, so a clock, file or variable set in one test is
// gone in the next. Within a test they stay from case to case, apart from what read() resets.
class CommandLineTest : public testing::Test {
 protected:
  CommandLineTest() {
    // With this mapping "C:\LISTS\D" is looked for below /c/LISTS. PATH already holds host
    // directories, two of them, so that a search past the first can be tested.
    host.env["SIFTLIST_DRIVE_C"] = "/c";
    host.env["PATH"] = "/c/BIN:/c/BIN2";
    host.cwd = "/c/PCB";
    host.addDirectory("/c/PCB");
  }

  // Reads the command line; the status of the run's end, or -1 when it succeeded.
  int read(const Arguments& arguments) {
    // The options are reset here because the tables reuse one fixture; otherwise a -s in one case
    // would still show in the next. host.out is not cleared, so tests that write to it must clear
    // it themselves.
    options = RunOptions{};
    cutoff = CutoffDate{};
    host.err.clear();
    DosFiles files(host);
    return endStatus(host, readCommandLine(files, commandLine(arguments), options, cutoff));
  }

  FakeHost host;  // The clock stands at 2025-12-22 00:00:00 UTC.
  RunOptions options;
  CutoffDate cutoff;
};

// The defaults are quick mode and the existence scan on, and no date filter. -s and -n each switch
// one off, whatever text follows the letter, and repeating them does not switch it back on.
TEST_F(CommandLineTest, ValidOptionsSetTheSwitchesAndTheCutoff) {
  struct Case {
    Arguments arguments;
    bool quickMode;
    bool dateFilter;
    bool existenceScan;
    // The year counts from 1900, so 2025 is 125 and 1936 is 36. Two digits are kept as they are,
    // and all zeros stand for no cutoff.
    CutoffDate cutoff;
  };
  // Of -o and -p the later one decides: "-o30 -p01/01/93" gives 1 January 1993, and the reverse
  // order gives 22 November 2025, 30 days before the clock. In -p, empty parts between slashes are
  // skipped and a fourth part is ignored, so "/1//1/93" and "1/1/93/7" both read as 1, 1, 93. The
  // day is held against 31 and not against the month's length, which lets 2/30 pass.
  constexpr Case kCases[] = {
      {{}, true, false, true, {0, 0, 0}},
      {{"-s"}, false, false, true, {0, 0, 0}},
      {{"/s"}, false, false, true, {0, 0, 0}},
      {{"-sfoo"}, false, false, true, {0, 0, 0}},
      {{"-n"}, true, false, false, {0, 0, 0}},
      {{"-nfoo"}, true, false, false, {0, 0, 0}},
      {{"/n", "-s", "-n", "/s"}, false, false, false, {0, 0, 0}},
      {{"-o365"}, true, true, true, {12, 22, 124}},
      {{"/o1"}, true, true, true, {12, 21, 125}},
      {{"-o0030"}, true, true, true, {11, 22, 125}},  // Leading zeros are digits too.
      {{"-o9000"}, true, true, true, {5, 2, 101}},
      {{"-o32767"}, true, true, true, {4, 6, 36}},  // Before the clock's start in 1970.
      {{"-p12/31/99"}, true, true, true, {12, 31, 99}},
      {{"-p2/30/93"}, true, true, true, {2, 30, 93}},
      {{"-p1/1/93/7"}, true, true, true, {1, 1, 93}},
      {{"/p01/01/93"}, true, true, true, {1, 1, 93}},
      {{"-p/1//1/93"}, true, true, true, {1, 1, 93}},
      {{"-p-1/1/93"}, true, true, true, {-1, 1, 93}},  // Below every bound, so it passes.
      {{"-p1/-5/-7"}, true, true, true, {1, -5, -7}},
      {{"-p 1/ 2/ 3"}, true, true, true, {1, 2, 3}},
      {{"-p1x/2y/3z"}, true, true, true, {1, 2, 3}},
      {{"-p65537/1/93"}, true, true, true, {1, 1, 93}},  // Each part is held in 16 bits.
      {{"-o30", "-p01/01/93"}, true, true, true, {1, 1, 93}},
      {{"-p01/01/93", "-o30"}, true, true, true, {11, 22, 125}},
      {{"-p01/01/93", "-n", "-s"}, false, true, false, {1, 1, 93}},
      {{"-p01/01/1901"}, true, true, true, {1, 1, 1}},  // Four digits: a full year.
      {{"-p01/01/2025"}, true, true, true, {1, 1, 125}},
      {{"-p12/22/2025"}, true, true, true, {12, 22, 125}},  // Today.
      {{"-p2/31/2025"}, true, true, true, {2, 31, 125}},
      {{"-p1/1/+2025"}, true, true, true, {1, 1, 125}},
      {{"-p1/1/ 2025x"}, true, true, true, {1, 1, 125}},
      {{"-p1/1/0093"}, true, true, true, {1, 1, 93}},      // The value counts, not its zeros.
      {{"-p1/1/-2025"}, true, true, true, {1, 1, -2025}},  // A minus sign passes as ever.
      {{"-p-1/1/2025"}, true, true, true, {-1, 1, 125}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(shown(c.arguments));
    // ASSERT ends the whole test at the first refused case, since the options checked below mean
    // little after a refusal.
    ASSERT_EQ(read(c.arguments), -1) << host.err;
    EXPECT_EQ(options.quickMode, c.quickMode);
    EXPECT_EQ(options.dateFilter, c.dateFilter);
    EXPECT_EQ(options.existenceScan, c.existenceScan);
    // None of these cases gives -l, --dry-run or --allow-missing, so those options must keep their
    // defaults.
    EXPECT_FALSE(options.usePathList);
    EXPECT_FALSE(options.dryRun);
    EXPECT_FALSE(options.allowMissing);
    EXPECT_EQ(options.pathListFile.text(), "");
    EXPECT_EQ(cutoff.month, c.cutoff.month);
    EXPECT_EQ(cutoff.day, c.cutoff.day);
    EXPECT_EQ(cutoff.year, c.cutoff.year);
    EXPECT_EQ(host.err, "");
  }
}

// --dry-run is a word of its own: it stands anywhere and leaves every other option as it
// would be without it.
TEST_F(CommandLineTest, DryRunStandsAnywhereBesideTheOtherOptions) {
  host.addFile("/c/PCB/DIRS.PTH", "C:\\FILES\r\n");
  struct Case {
    Arguments arguments;
    bool quickMode;
    bool existenceScan;
    bool usePathList;
  };
  // "-l dirs" is tried with the new word after it, and "-ldirs" with it in front, to show that the
  // word neither takes the place of the list's name nor hides it.
  constexpr Case kCases[] = {
      {{"--dry-run"}, true, true, false},
      {{"-s", "--dry-run", "-n"}, false, false, false},
      {{"--dry-run", "--dry-run", "/s"}, false, true, false},
      {{"-l", "dirs", "--dry-run"}, true, true, true},
      {{"--dry-run", "-ldirs", "-o30"}, true, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(shown(c.arguments));
    ASSERT_EQ(read(c.arguments), -1) << host.err;
    EXPECT_TRUE(options.dryRun);
    EXPECT_EQ(options.quickMode, c.quickMode);
    EXPECT_EQ(options.existenceScan, c.existenceScan);
    EXPECT_EQ(options.usePathList, c.usePathList);
    EXPECT_EQ(options.pathListFile.text(), c.usePathList ? "/c/PCB/DIRS.PTH" : "");
  }
  // The table does not look at the cutoff, so this checks that -o30 still counts back from 22
  // December to 22 November.
  ASSERT_EQ(read({"--dry-run", "-o30"}), -1);
  EXPECT_TRUE(options.dateFilter);
  EXPECT_EQ(cutoff.month, 11);
  EXPECT_EQ(cutoff.day, 22);
}

// --allow-missing is a word of its own like --dry-run, and neither sets the other.
TEST_F(CommandLineTest, AllowMissingStandsAnywhereAndSetsOnlyItself) {
  host.addFile("/c/PCB/DIRS.PTH", "C:\\FILES\r\n");
  ASSERT_EQ(read({"-l", "dirs", "--allow-missing", "-s"}), -1) << host.err;
  EXPECT_TRUE(options.allowMissing);
  EXPECT_FALSE(options.dryRun);
  EXPECT_FALSE(options.quickMode);
  EXPECT_EQ(options.pathListFile.text(), "/c/PCB/DIRS.PTH");
  // This read leaves out --allow-missing, so the flag must be false again, even with --dry-run
  // given.
  ASSERT_EQ(read({"--dry-run", "-o30"}), -1) << host.err;
  EXPECT_FALSE(options.allowMissing);
}

// The count goes by calendar dates, not by seconds back from the moment of the run. At 23:59:59 on
// 22 December, -o1 gives 21 December just as it does at midnight.
TEST_F(CommandLineTest, DaysCutoffIsTheLocalDateThatManyDaysAgo) {
  struct Case {
    std::int64_t clock;
    const char* option;
    CutoffDate cutoff;
  };
  // 365 days back from 29 February 2000 is 1 March 1999, because the leap day itself is one of the
  // days counted. The last case steps back from 1 January 1970 to a date before the clock's zero.
  constexpr Case kCases[] = {
      {1766361600 + 86399, "-o1", {12, 21, 125}},  // Late in the day: still one date back.
      {951782400, "-o365", {3, 1, 99}},            // 29 February 2000, a year before.
      {951868800, "-o1", {2, 29, 100}},            // 1 March 2000: the leap day.
      {43200, "-o1", {12, 31, 69}},                // Noon on the clock's first day.
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.option);
    host.clock = c.clock;
    ASSERT_EQ(read({c.option}), -1) << host.err;
    EXPECT_TRUE(options.dateFilter);
    EXPECT_EQ(cutoff.month, c.cutoff.month);
    EXPECT_EQ(cutoff.day, c.cutoff.day);
    EXPECT_EQ(cutoff.year, c.cutoff.year);
  }
}

// A four-digit year is accepted up to and including today, compared by year, then month, then day.
// On 29 February 2024, 01/31 passes although 31 is more than 29, because its month is earlier;
// 02/30 fails because year and month are equal and 30 is later.
TEST_F(CommandLineTest, FourDigitYearUpToTodayByTheLocalDate) {
  struct Case {
    std::int64_t clock;
    const char* option;
    bool valid;
  };
  // 1766361600 is midnight at the start of 22 December 2025. One second less is still 21 December,
  // which makes 12/22/2025 tomorrow and so refused.
  constexpr Case kCases[] = {
      {1766361600 + 86399, "-p12/22/2025", true},  // Late on the day itself.
      {1766361600 + 86399, "-p12/23/2025", false},
      {1766361600 - 1, "-p12/22/2025", false},  // The evening before.
      {1709164800, "-p02/29/2024", true},       // A leap day.
      {1709164800, "-p03/01/2024", false},
      {1709164800, "-p02/30/2024", false},
      {1709164800, "-p01/31/2024", true},
      {1709164800, "-p12/31/99", true},  // Two digits are never after today.
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.option);
    host.clock = c.clock;
    EXPECT_EQ(read({c.option}), c.valid ? -1 : 253) << host.err;
  }
}

TEST_F(CommandLineTest, HelpOrVersionAnswersAndEndsTheRun) {
  // The help is the usage text of the error message with more lines after it. Those extra lines
  // belong to --help alone: the tests of invalid arguments expect the message to end with kUsage.
  const std::string help = std::string(kUsage) +
                           "  --dry-run           --dry-run -o365  Show what a run would delete;"
                           " change nothing.\n"
                           "  --allow-missing     --allow-missing  Drop gone entries despite"
                           " unseen areas.\n"
                           "  --help              --help           Show this text.\n"
                           "  --version           --version        Show the version.\n"
                           "  -p<mm/dd/yyyy>      -p01/01/1993     -p takes four-digit years"
                           " too.\n"
                           "Map each DOS drive X: the board names with SIFTLIST_DRIVE_X=host"
                           " directory, or all of them with SIFTLIST_DOSBOX_CONF=DOSBox"
                           " configuration.\n"
                           "See siftlist(1).\n";
  const std::string version = "Siftlist 1.0\n";
  struct Case {
    Arguments arguments;
    // A reference to one of the two strings above, which outlive the table. Those strings are
    // built at run time, so this table is const and not constexpr.
    const std::string& out;
  };
  const Case kCases[] = {
      {{"--help"}, help},
      {{"--version"}, version},
      {{"-x", "--help"}, help},  // Even after an invalid argument.
      {{"-o30", "-l", "missing", "--version"}, version},
      {{"--version", "--help"}, version},  // The first of them wins.
      {{"--help", "--version"}, help},
      {{"--dry-run", "--help"}, help},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(shown(c.arguments));
    host.out.clear();
    // Cleared so that the check below covers this call alone: the answer must come without a
    // recorded operation on the host.
    host.operations.clear();
    EXPECT_EQ(endStatus(host, answerInformationOption(commandLine(c.arguments))), 0);
    EXPECT_EQ(host.out, c.out);
    EXPECT_EQ(host.err, "");
    EXPECT_TRUE(host.operations.empty());
  }
  // Here nothing may be answered and the run goes on. The word must match in full and with its
  // dashes, so "--helpx" and plain "help" are left to the reader of the command line, which judges
  // them later.
  for (Arguments arguments : {Arguments{}, Arguments{"-o30", "-n"}, Arguments{"--helpx"},
                              Arguments{"-l", "help"}, Arguments{"help", "version"}}) {
    SCOPED_TRACE(shown(arguments));
    host.out.clear();
    EXPECT_EQ(endStatus(host, answerInformationOption(commandLine(arguments))), -1);
    EXPECT_EQ(host.out, "");
  }
}

// The arguments are judged from left to right and the first bad one is reported: for "-s -q -x"
// that is -q. An option that lacks its value is reported itself, so "-o 30" as two words names -o
// and not 30.
TEST_F(CommandLineTest, InvalidArgumentShowsItWithTheUsage) {
  struct Case {
    Arguments arguments;
    const char* invalid;  // The one reported.
  };
  // The number of days and the year are judged before they could wrap: 65537 days is refused
  // although it is 1 in 16 bits, unlike a month of 65537, which passes as 1. Years 1 to 99 and
  // 1901 up to today are taken, while 0 and 100 to 1900 are not. For "01//93" the empty part is
  // skipped, so 93 lands in the day and the year is missing. -l needs a name that does not begin
  // with '-' or '/'.
  constexpr Case kCases[] = {
      {{"-o0"}, "-o0"},
      {{"-o"}, "-o"},
      {{"-oabc"}, "-oabc"},
      {{"-o", "30"}, "-o"},
      {{"-o-5"}, "-o-5"},
      {{"-o40000"}, "-o40000"},  // Negative in 16 bits.
      {{"-o65536"}, "-o65536"},  // 0 in 16 bits.
      // Only plain digits, 1 to 32767: anything else read as a number of days would prune
      // what the operator never meant to.
      {{"-o32768"}, "-o32768"},
      {{"-o65537"}, "-o65537"},  // 1 in 16 bits.
      {{"-o99999999999999999999"}, "-o99999999999999999999"},
      {{"-o000"}, "-o000"},
      {{"-o30x"}, "-o30x"},
      {{"-o3,650"}, "-o3,650"},
      {{"-o2y"}, "-o2y"},
      {{"-o1e3"}, "-o1e3"},
      {{"-o+30"}, "-o+30"},
      {{"-o 30"}, "-o 30"},
      {{"-o30 "}, "-o30 "},
      {{"-O30"}, "-O30"},
      {{"-N"}, "-N"},
      {{"-S"}, "-S"},
      {{"-L", "dirlist"}, "-L"},
      {{"-m"}, "-m"},
      {{"-q"}, "-q"},
      {{"-r"}, "-r"},
      {{"-x"}, "-x"},
      {{"-"}, "-"},
      {{"/"}, "/"},
      {{"--n"}, "--n"},
      {{"-p13/01/93"}, "-p13/01/93"},
      {{"-p0/10/93"}, "-p0/10/93"},
      {{"-p01/32/93"}, "-p01/32/93"},
      {{"-p01/01/00"}, "-p01/01/00"},
      {{"-p01/01/100"}, "-p01/01/100"},
      {{"-p01/01/999"}, "-p01/01/999"},
      {{"-p01/01/1000"}, "-p01/01/1000"},
      {{"-p01/01/1900"}, "-p01/01/1900"},
      {{"-p12/23/2025"}, "-p12/23/2025"},  // The day after today.
      {{"-p01/01/2026"}, "-p01/01/2026"},
      {{"-p01/01/9999"}, "-p01/01/9999"},
      {{"-p01/01/20250"}, "-p01/01/20250"},  // Five digits.
      {{"-p01/01/00093"}, "-p01/01/00093"},
      {{"-p01/01/65629"}, "-p01/01/65629"},  // Would read as 93 in 16 bits.
      {{"-p01/01/-0"}, "-p01/01/-0"},
      {{"-p01/01/-65436"}, "-p01/01/-65436"},  // Wraps round to 100 in 16 bits.
      {{"-p01/01/-300040"}, "-p01/01/-300040"},
      {{"--help=yes"}, "--help=yes"},
      {{"--versions"}, "--versions"},
      {{"--HELP"}, "--HELP"},
      {{"-help"}, "-help"},
      {{"--dry"}, "--dry"},
      {{"--dry-runs"}, "--dry-runs"},
      {{"--DRY-RUN"}, "--DRY-RUN"},
      {{"/-dry-run"}, "/-dry-run"},
      {{"--dry-run", "dirlist.pth"}, "dirlist.pth"},  // It names no path list file.
      {{"-l", "--dry-run"}, "-l"},
      {{"--allow-missing", "dirlist.pth"}, "dirlist.pth"},
      {{"-l", "--allow-missing"}, "-l"},
      {{"--allow-missings"}, "--allow-missings"},
      {{"--dry-run", "-x"}, "-x"},
      {{"--"}, "--"},
      {{"-p01/01"}, "-p01/01"},  // A missing part reads as 0.
      {{"-p01//93"}, "-p01//93"},
      {{"-p"}, "-p"},
      {{"-pabc"}, "-pabc"},
      {{"dirlist.pth"}, "dirlist.pth"},
      {{""}, ""},
      {{"-n", "dirlist.pth"}, "dirlist.pth"},
      {{"-o30", "x"}, "x"},
      {{"-l", "list1", "list2"}, "list2"},
      {{"-x", "-q"}, "-x"},
      {{"-s", "-q", "-x"}, "-q"},
      {{"-l"}, "-l"},
      {{"-l", "-n"}, "-l"},
      {{"-n", "/l", "/n"}, "/l"},
      {{"-s", "-l"}, "-l"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(shown(c.arguments));
    EXPECT_EQ(read(c.arguments), 253);
    // The whole text is compared, so the argument must come back exactly as given, with its case,
    // spaces and signs, and nothing may follow the usage.
    EXPECT_EQ(host.err,
              " Error: Invalid command line argument, " + std::string(c.invalid) + ".\n" + kUsage);
    EXPECT_EQ(host.out, "");
  }
}

// Shows the order in two ways. "dirlist" exists, yet its path must not be stored once -Z is
// refused; "none" does not exist, and a search made first would end with 255 instead of 253.
TEST_F(CommandLineTest, InvalidArgumentAfterLStopsBeforeTheSearch) {
  host.addFile("/c/PCB/DIRLIST.PTH", "C:\\FILES\r\n");
  for (Arguments arguments : {Arguments{"-l", "dirlist", "-Z"}, Arguments{"-lnone", "-x"},
                              Arguments{"-l", "none", "extra"}}) {
    SCOPED_TRACE(shown(arguments));
    EXPECT_EQ(read(arguments), 253);
    // 39 is the length of the fixed start of the message, up to the space before the argument.
    EXPECT_EQ(host.err.substr(0, 39), " Error: Invalid command line argument, ");
    EXPECT_EQ(options.pathListFile.text(), "");
  }
}

// A name without a '.' gets ".pth", and the match ignores case, so "dirlist" finds DIRLIST.PTH and
// not dirlist.lst. The name is tried as given first, then its last part in each directory of PATH
// in order.
TEST_F(CommandLineTest, PathListFileIsLocatedHereThenAlongPath) {
  host.addFile("/c/PCB/DIRLIST.PTH", "");
  host.addFile("/c/PCB/dirlist.lst", "");
  host.addFile("/c/PCB/B.PTH", "");
  host.addFile("/c/PCB/BLIST.PTH", "");
  host.addFile("/c/PCB/Y.PTH", "");
  host.addFile("/c/PCB/LIST.V2", "");
  // Q.PTH lies both here and in /c/BIN, so the result shows which place is searched first. P.PTH
  // and R.PTH each lie in a single directory of PATH.
  host.addFile("/c/PCB/Q.PTH", "");
  host.addFile("/c/BIN/Q.PTH", "");
  host.addFile("/c/BIN/P.PTH", "");
  host.addFile("/c/BIN2/R.PTH", "");
  host.addFile("/c/LISTS/D.PTH", "");
  host.addFile("/c/PCB.D/Z", "");
  host.addFile("/c/PCB/averyveryverylongpathlistfilename.pth", "");

  struct Case {
    Arguments arguments;
    const char* pathListFile;
  };
  // When -l is given twice the last name counts, and the earlier one is not looked for: no X.PTH
  // exists, yet "-l x -l y" succeeds. "blist" after "alist" is also taken as the name, whereas the
  // table of invalid arguments refuses "list2" after "list1"; the words before them differ in
  // their second letter, 'l' against 'i'.
  constexpr Case kCases[] = {
      {{"-l", "dirlist"}, "/c/PCB/DIRLIST.PTH"},
      {{"-ldirlist"}, "/c/PCB/DIRLIST.PTH"},
      {{"/l", "dirlist"}, "/c/PCB/DIRLIST.PTH"},
      {{"-l", "DIRLIST.PTH"}, "/c/PCB/DIRLIST.PTH"},
      {{"-l", "dirlist.lst"}, "/c/PCB/dirlist.lst"},
      {{"-la", "b"}, "/c/PCB/B.PTH"},
      {{"-l", "alist", "blist"}, "/c/PCB/BLIST.PTH"},
      {{"-l", "x", "-l", "y"}, "/c/PCB/Y.PTH"},
      {{"-lx", "-ly"}, "/c/PCB/Y.PTH"},
      {{"-l", "list.v2"}, "/c/PCB/LIST.V2"},
      {{"-l", "q"}, "/c/PCB/Q.PTH"},  // The current directory before PATH.
      {{"-l", "p"}, "/c/BIN/P.PTH"},
      {{"-l", "r"}, "/c/BIN2/R.PTH"},  // The second directory of PATH.
      {{"-l", "C:\\LISTS\\D"}, "/c/LISTS/D.PTH"},
      {{"-l", "C:\\NOWHERE\\P.PTH"}, "/c/BIN/P.PTH"},  // Its file-name part along PATH.
      {{"-l", "..\\PCB\\dirlist.pth"}, "/c/PCB/DIRLIST.PTH"},
      {{"-l", "C:\\PCB.D\\Z"}, "/c/PCB.D/Z"},  // A '.' anywhere: no ".pth" added.
      {{"-n", "-l", "dirlist"}, "/c/PCB/DIRLIST.PTH"},
      {{"-l", "averyveryverylongpathlistfilename"}, "/c/PCB/averyveryverylongpathlistfilename.pth"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(shown(c.arguments));
    ASSERT_EQ(read(c.arguments), -1) << host.err;
    EXPECT_TRUE(options.usePathList);
    EXPECT_EQ(options.pathListFile.text(), c.pathListFile);
  }
}

// The arguments are valid here, so the status is 255 and no usage is shown. The message repeats
// the operator's own DOS spelling, with ".pth" where it was added, and not a host path.
TEST_F(CommandLineTest, PathListFileNotFound) {
  // These two files would match the patterns below, "DIRLIS?.PTH" here and "*.pth" also along
  // PATH, so the cases fail because wildcards are refused and not because nothing is there.
  host.addFile("/c/PCB/DIRLIST.PTH", "");
  host.addFile("/c/BIN/OTHER.PTH", "");
  struct Case {
    Arguments arguments;
    const char* lookedFor;
  };
  constexpr Case kCases[] = {
      {{"-l", "missing"}, "missing.pth"},
      {{"-lmissing.lst"}, "missing.lst"},
      {{"-l", "..\\PCB\\DIRLIST"}, "..\\PCB\\DIRLIST"},  // Has a '.', so nothing is added.
      {{"-l", "C:\\NOWHERE\\MISSING"}, "C:\\NOWHERE\\MISSING.pth"},
      {{"-l", "*.pth"}, "*.pth"},  // Wildcards are never found.
      {{"-l", "dir*"}, "dir*.pth"},
      {{"-l", "DIRLIS?.PTH"}, "DIRLIS?.PTH"},
      {{"-l", "*.*"}, "*.*"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(shown(c.arguments));
    EXPECT_EQ(read(c.arguments), 255);
    EXPECT_EQ(host.err, "\n ERROR: Could not locate path file: " + std::string(c.lookedFor) +
                            kNotLocatedTail);
    EXPECT_EQ(host.out, "");
  }
}

// The emulator's configuration is read once every argument is accepted, and before the path
// list file is looked for, which may lie on a drive that only the configuration maps.
TEST(CommandLineEmulatorTest, ConfigurationComesBetweenTheArgumentsAndThePathList) {
  // A host of its own, without the fixture's SIFTLIST_DRIVE_C and PATH. Drive C: can then come
  // from the configuration alone, and the path list file cannot be reached by its DOS name without
  // it.
  FakeHost host;
  host.cwd = "/srv/board/PCB";
  host.addFile("/srv/board/PCB/DIRS.PTH", "C:\\FILES\\\r\n");
  host.env["SIFTLIST_DOSBOX_CONF"] = "/etc/dosbox.conf";
  RunOptions options;
  CutoffDate cutoff;
  // Resets the options and error text as the fixture's read() does, but takes any number of
  // arguments. Each call makes a new DosFiles, so the last read starts over after the
  // configuration file has been added.
  auto read = [&](const std::vector<const char*>& arguments) {
    options = RunOptions{};
    host.err.clear();
    DosFiles files(host);
    std::vector<std::string> words{"SIFTLIST"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return endStatus(host, readCommandLine(files, words, options, cutoff));
  };
  // Missing: an invalid argument still comes first, and then the configuration.
  EXPECT_EQ(read({"-x", "-l", "C:\\PCB\\DIRS.PTH"}), 253);
  // Both faults are present, a bad argument and a configuration that does not exist. The message
  // about -x shows that the arguments are judged first.
  EXPECT_TRUE(host.err.starts_with(" Error: Invalid command line argument, -x.\n")) << host.err;
  // The path list file exists on the host, but the error must name the configuration, since that
  // is read before the search.
  EXPECT_EQ(read({"-l", "C:\\PCB\\DIRS.PTH"}), 255);
  EXPECT_TRUE(host.err.starts_with(
      "\n ERROR: Could not read SIFTLIST_DOSBOX_CONF file: /etc/dosbox.conf\n"))
      << host.err;

  // Mounting /srv/board as C: turns C:\PCB\DIRS.PTH into /srv/board/PCB/DIRS.PTH, the file added
  // at the start, so the same arguments now succeed.
  host.addFile("/etc/dosbox.conf", "[autoexec]\nmount c /srv/board\n");
  EXPECT_EQ(read({"-l", "C:\\PCB\\DIRS.PTH"}), -1) << host.err;
  EXPECT_EQ(options.pathListFile.text(), "/srv/board/PCB/DIRS.PTH");
}

}  // namespace
}  // namespace siftlist
