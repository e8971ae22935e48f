// readCommandLine against a plain model of the options: arguments are the input's parts
// between NUL bytes. Either the run ends with the message for the first invalid argument
// (253, usage text) or for a path list file that is not found (255), or the options and the
// cutoff are exactly what the arguments say.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_files.h"
#include "fake_host.h"
#include "fuzz_support.h"
#include "run/command_line.h"
#include "run/run_options.h"

namespace {

using siftlist::fuzz::check;
using siftlist::fuzz::modelDecimal;

// Predicts from the arguments alone what the command line reader must do, then runs the reader on
// the same fake host and compares. The model walks the arguments once, stops at the first invalid
// one and lets later options overwrite earlier ones. Its result decides which checks apply: an
// ended run is judged by status and message, a run that goes on by its options, cutoff and path
// list file. The usage text is compared byte for byte, so it must change together with the
// program's.
constexpr std::string_view kUsage =
    "\nUsage:   SIFTLIST <options>\n\nOption:               Example:\n\n"
    "  -o<ddd>             -o365            Delete entries >ddd days old.\n"
    "  -p<mm/dd/yy>        -p01/01/93       Delete entries prior to date.\n"
    "  -l pathfile[.pth]   -l dirlist.pth   Use ASCII path list file.\n"
    "  -n                  -o730 -n         Skip file existence scan.\n"
    "  -s                  -s               Slow Mode.\n";

struct Expected {
  std::optional<std::string> invalid;  // The first invalid argument.
  siftlist::RunOptions options;
  siftlist::CutoffDate cutoff;
  bool cutoffKnown = true;  // False when -o reaches before the clock's start.
  std::string pathListName;
};

// An empty argument is no option, while a lone "-" or "/" is one and falls to the switch's default
// as invalid.
bool isOption(const std::string& argument) {
  return !argument.empty() && (argument[0] == '-' || argument[0] == '/');
}

Expected model(siftlist::FakeHost& host, const std::vector<std::string>& arguments) {
  Expected result;
  for (std::size_t i = 1; i < arguments.size() && !result.invalid; ++i) {
    const std::string& argument = arguments[i];
    // The long options are matched whole before the switch, which looks only at the second
    // character and would refuse them for their second "-".
    if (argument == "--dry-run") {
      result.options.dryRun = true;
      continue;
    }
    if (argument == "--allow-missing") {
      result.options.allowMissing = true;
      continue;
    }
    // A bare word counts as a path list name if the argument just before it has "l" as its second
    // character, whatever its first is. So in "-l elm x" the word x is taken too and replaces elm.
    if (!isOption(argument)) {
      const std::string& before = arguments[i - 1];
      if (i == 1 || before.size() < 2 || before[1] != 'l')
        result.invalid = argument;
      else
        result.pathListName = argument;
      continue;
    }
    std::string_view value = argument.size() > 2 ? std::string_view(argument).substr(2) : "";
    switch (argument.size() > 1 ? argument[1] : '\0') {
      case 'o': {
        // Plain digits only; without leading zeros, a number of 1 to 5 digits up to 32767.
        std::string_view digits =
            value.substr(std::min(value.find_first_not_of('0'), value.size()));
        bool plain = !value.empty() &&
                     value.find_first_not_of("0123456789") == std::string_view::npos;
        // Digits of equal length compare as text the way they do as numbers, so "32768" is refused
        // and "32767" passes. "000365" is cut to "365", while "000" leaves no digits and is
        // refused.
        if (!plain || digits.empty() || digits.size() > 5 ||
            (digits.size() == 5 && digits > std::string_view("32767"))) {
          result.invalid = argument;
          break;
        }
        std::int16_t days = modelDecimal(digits);
        // The product needs 64 bits: 32767 days are 2831068800 seconds, more than a signed 32-bit
        // number holds.
        std::int64_t instant = host.clock - std::int64_t{days} * 86400;
        siftlist::CalendarDate date = host.localDate(instant);
        // Cutoff years count from 1900, so 1995 is stored as 95 and 2000 as 100.
        result.cutoff = {static_cast<std::int16_t>(date.month), static_cast<std::int16_t>(date.day),
                         static_cast<std::int16_t>(date.year - 1900)};
        result.cutoffKnown = instant >= 0;
        result.options.dateFilter = true;
        break;
      }
      case 'p': {
        std::vector<std::string_view> parts = siftlist::fuzz::modelFields(value, '/');
        // Parts that are not given stay 0, which the range test below refuses. Parts after the
        // third are ignored.
        std::int16_t numbers[3] = {0, 0, 0};
        for (std::size_t k = 0; k < 3 && k < parts.size(); ++k)
          numbers[k] = modelDecimal(parts[k]);
        // The year as written: 1 to 99 as they stand, four digits from 1901 as a full year
        // up to today's date, a minus sign as two digits are (a number that wrapped round in
        // 16 bits above 99 is refused).
        std::string_view yearText = parts.size() > 2 ? parts[2] : std::string_view();
        std::size_t at = 0;
        while (at < yearText.size() &&
               std::string_view(" \t\n\v\f\r").find(yearText[at]) != std::string_view::npos)
          ++at;
        bool minus = at < yearText.size() && yearText[at] == '-';
        if (at < yearText.size() && (yearText[at] == '-' || yearText[at] == '+'))
          ++at;
        // The digits are counted because the 16-bit value alone can mislead: 65631 wraps round to
        // 95, but its five digits refuse it.
        std::size_t digits = 0;
        while (at + digits < yearText.size() && yearText[at + digits] >= '0' &&
               yearText[at + digits] <= '9')
          ++digits;
        std::int16_t year = numbers[2];
        // Without a minus sign the years 100 to 1900 are refused, as is 0. With one, only the
        // upper bound of 99 is tested.
        bool yearValid = year != 0 &&
                         (minus ? year <= 99 : digits <= 4 && (year <= 99 || year >= 1901));
        // Only a full year is held against today, by month when the years match and by day when
        // the months match too; today itself is accepted. Then 1993 becomes 93, the form a
        // two-digit year already has.
        if (yearValid && !minus && year >= 1901) {
          siftlist::CalendarDate today = host.localDate(host.clock);
          if (year != today.year)
            yearValid = year < today.year;
          else if (numbers[0] != today.month)
            yearValid = numbers[0] < today.month;
          else
            yearValid = numbers[1] <= today.day;
          year = static_cast<std::int16_t>(year - 1900);
        }
        // The day is tested against 31 whatever the month, so 02/31 passes.
        if (numbers[0] == 0 || numbers[0] > 12 || numbers[1] == 0 || numbers[1] > 31 ||
            !yearValid) {
          result.invalid = argument;
          break;
        }
        result.cutoff = {numbers[0], numbers[1], year};
        result.cutoffKnown = true;
        result.options.dateFilter = true;
        break;
      }
      // With nothing attached, a word that is no option must follow; the next turn of the loop
      // takes it as the name. "-ldirs" carries its name itself.
      case 'l':
        if (!value.empty())
          result.pathListName = value;
        else if (i + 1 == arguments.size() || isOption(arguments[i + 1]))
          result.invalid = argument;
        result.options.usePathList = true;
        break;
      case 'n':
        result.options.existenceScan = false;
        break;
      case 's':
        result.options.quickMode = false;
        break;
      default:
        result.invalid = argument;
    }
  }
  // A dot anywhere in the name, even in a directory part, keeps the extension from being added:
  // "dirs" becomes "dirs.pth" and "../dirs" stays. Without -l this leaves ".pth", which is not
  // compared.
  if (result.pathListName.find('.') == std::string::npos)
    result.pathListName += ".pth";
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments = {"SIFTLIST.EXE"};
  if (!input.empty()) {
    for (std::string_view part : siftlist::fuzz::splitInput(input, '\0', 12))
      arguments.emplace_back(part);
  }
  siftlist::FakeHost host;
  // The list files lie in the current directory, under the relative PATH entry and under the
  // absolute one, with names in both upper and lower case.
  host.cwd = "/bbs";
  host.env["PATH"] = "/tools:sub";
  host.env["SIFTLIST_DRIVE_C"] = "/bbs";
  host.addFile("/bbs/DIRS.PTH", "FILES\r\n");
  host.addFile("/bbs/list.lst", "FILES\r\n");
  host.addFile("/bbs/sub/SUB.PTH", "FILES\r\n");
  host.addFile("/tools/other.pth", "FILES\r\n");
  siftlist::DosFiles files(host);
  Expected expected = model(host, arguments);

  siftlist::RunOptions options;
  siftlist::CutoffDate cutoff;
  // Stays empty when endStatus gives -1, which means the reader returned and the run goes on.
  std::optional<int> status;
  if (int ended =
          siftlist::endStatus(host, siftlist::readCommandLine(files, arguments, options, cutoff));
      ended != -1)
    status = ended;
  check(host.out.empty(), "nothing on standard output");
  if (expected.invalid) {
    check(status == 253, "an invalid argument ends the run with 253");
    check(host.err == " Error: Invalid command line argument, " + *expected.invalid + ".\n" +
                          std::string(kUsage),
          "the first invalid argument and the usage text");
    return 0;
  }
  // The model does not predict whether the list file is found. It accepts status 255 only after
  // -l, and then requires the message to carry the name it worked out.
  if (status) {
    check(*status == 255 && expected.options.usePathList, "only a path list file may be missing");
    check(host.err == "\n ERROR: Could not locate path file: " + expected.pathListName +
                          ".\n        File must be in the current directory or in the DOS "
                          "path.\n",
          "the missing path list file's message");
    return 0;
  }
  check(host.err.empty(), "nothing on standard error after a good command line");
  check(options.quickMode == expected.options.quickMode, "quick mode");
  check(options.existenceScan == expected.options.existenceScan, "existence scan");
  check(options.dateFilter == expected.options.dateFilter, "date filter");
  check(options.usePathList == expected.options.usePathList, "path list");
  check(options.dryRun == expected.options.dryRun, "dry run");
  check(options.allowMissing == expected.options.allowMissing, "allow missing");
  // The cutoff is compared only if -o or -p set one and the last of them did not reach before
  // instant 0.
  if (options.dateFilter && expected.cutoffKnown) {
    check(cutoff.month == expected.cutoff.month && cutoff.day == expected.cutoff.day &&
              cutoff.year == expected.cutoff.year,
          "cutoff date of the last -o or -p");
  }
  if (options.usePathList) {
    check(options.pathListFile.text().starts_with('/') && host.exists(options.pathListFile),
          "the path list file found is a host path that exists");
    // A name with "*" or "?" must therefore have ended the run above with 255.
    check(expected.pathListName.find_first_of("*?") == std::string::npos,
          "a name with a wildcard is never found");
  } else {
    check(options.pathListFile.text().empty(), "no path list file without -l");
  }
  return 0;
}
