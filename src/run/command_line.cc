// Reads the command line into the run's options and age cutoff.
#include "run/command_line.h"

#include <array>
#include <cstdint>
#include <optional>

#include "dos/failure.h"
#include "dos/messages.h"
#include "dos/text_fields.h"

namespace siftlist {

const std::string_view kUsageText =
    "\nUsage:   SIFTLIST <options>\n\nOption:               Example:\n\n"
    "  -o<ddd>             -o365            Delete entries >ddd days old.\n"
    "  -p<mm/dd/yy>        -p01/01/93       Delete entries prior to date.\n"
    "  -l pathfile[.pth]   -l dirlist.pth   Use ASCII path list file.\n"
    "  -n                  -o730 -n         Skip file existence scan.\n"
    "  -s                  -s               Slow Mode.\n";

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// What --help shows after the usage text: Siftlist's own options, written as words so that
// no DOS-style option changes meaning.
constexpr std::string_view kOwnOptionsText =
    "  --dry-run           --dry-run -o365  Show what a run would delete; change nothing.\n"
    "  --allow-missing     --allow-missing  Drop gone entries despite unseen areas.\n"
    "  --help              --help           Show this text.\n"
    "  --version           --version        Show the version.\n"
    "  -p<mm/dd/yyyy>      -p01/01/1993     -p takes four-digit years too.\n"
    "Map each DOS drive X: the board names with SIFTLIST_DRIVE_X=host directory, or all of "
    "them with SIFTLIST_DOSBOX_CONF=DOSBox configuration.\n"
    "See siftlist(1).\n";

bool isOption(const std::string& argument) {
  return !argument.empty() && (argument[0] == '-' || argument[0] == '/');
}

unexpected<Failure> failArgument(const std::string& argument) {
  return fail(invalidArgumentMessage(argument) + std::string(kUsageText), kStatusBadArgument);
}

// -o<days>: the local date that many 24-hour days before now. Only plain digits, 1 to
// 32767: "-o3,650" or "-o65537" read as a few days would prune nearly the whole board.
bool readDaysOption(Host& host, std::string_view value, CutoffDate& cutoff) {
  constexpr std::int64_t kMostDays = 32767;
  if (value.empty())
    return false;
  std::int64_t days = 0;
  for (char c : value) {
    if (c < '0' || c > '9')
      return false;
    days = days * 10 + (c - '0');
    if (days > kMostDays)
      return false;
  }
  if (days == 0)
    return false;
  CalendarDate date = host.localDate(host.now() - days * kSecondsPerDay);
  cutoff.month = static_cast<std::int16_t>(date.month);
  cutoff.day = static_cast<std::int16_t>(date.day);
  cutoff.year = wrap16(date.year - 1900);
  return true;
}

// The number of digits of a date part as the decimal reading takes them (after blanks and a
// sign), and whether that sign is a minus.
struct WrittenNumber {
  std::size_t digits = 0;
  bool negative = false;
};

WrittenNumber writtenNumber(std::string_view part) {
  WrittenNumber written;
  std::size_t i = part.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string_view::npos)
    return written;
  if (part[i] == '+' || part[i] == '-')
    written.negative = part[i++] == '-';
  while (i + written.digits < part.size() && part[i + written.digits] >= '0' &&
         part[i + written.digits] <= '9')
    ++written.digits;
  return written;
}

// The year of -p as years since 1900: 1 to 99 as written (93 is 1993), or a full year of four
// digits from 1901 to 9999. A minus sign keeps the two-digit rule, under which a number still
// negative in 16 bits is below every bound and one that wrapped round above 99 is refused.
// Five or more digits are refused before they can wrap round to a year that looks valid.
std::optional<std::int16_t> cutoffYear(std::string_view part, std::int16_t number) {
  WrittenNumber written = writtenNumber(part);
  if (written.negative)
    return number == 0 || number > 99 ? std::nullopt : std::optional<std::int16_t>(number);
  if (written.digits > 4 || number == 0)
    return std::nullopt;
  if (number <= 99)
    return number;
  if (number >= 1901)
    return static_cast<std::int16_t>(number - 1900);
  return std::nullopt;
}

// -p<mm/dd/yy> or -p<mm/dd/yyyy>: a missing part reads as 0 and so makes the date invalid. A
// four-digit date after today would drop every entry, so it is refused.
bool readDateOption(Host& host, std::string_view value, CutoffDate& cutoff) {
  std::array<std::string_view, 3> parts;
  std::size_t count = divideFields(value, '/', parts.data(), parts.size());
  std::array<std::int16_t, 3> numbers{};
  for (std::size_t i = 0; i < count; ++i)
    numbers[i] = readDecimal(parts[i]);
  auto [month, day, number] = numbers;
  if (month == 0 || month > 12 || day == 0 || day > 31)
    return false;
  std::optional<std::int16_t> year = cutoffYear(parts[2], number);
  if (!year)
    return false;
  if (*year > 99) {
    CalendarDate today = host.localDate(host.now());
    if (std::array{*year + 1900, int{month}, int{day}} >
        std::array{today.year, today.month, today.day})
      return false;
  }
  cutoff.month = month;
  cutoff.day = day;
  cutoff.year = *year;
  return true;
}

}  // namespace

Outcome<> answerInformationOption(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--help")
      return fail(std::string(kUsageText) + std::string(kOwnOptionsText), kStatusComplete,
                  Stream::kOut);
    if (arguments[i] == "--version")
      return fail("Siftlist 1.0\n", kStatusComplete, Stream::kOut);
  }
  return {};
}

Outcome<> readCommandLine(DosFiles& files, const std::vector<std::string>& arguments,
                          RunOptions& options, CutoffDate& cutoff) {
  Host& host = files.host();
  std::string pathListName;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--dry-run") {
      options.dryRun = true;
      continue;
    }
    if (argument == "--allow-missing") {
      options.allowMissing = true;
      continue;
    }
    if (!isOption(argument)) {
      // A bare argument is the path list file's name when it follows an argument whose
      // second character is 'l', as "-l" is.
      const std::string& before = arguments[i - 1];
      if (i == 1 || before.size() < 2 || before[1] != 'l')
        return failArgument(argument);
      pathListName = argument;
      continue;
    }
    char letter = argument.size() > 1 ? argument[1] : '\0';
    std::string_view value =
        std::string_view(argument).substr(std::min<std::size_t>(2, argument.size()));
    switch (letter) {
      case 'o':
        if (!readDaysOption(host, value, cutoff))
          return failArgument(argument);
        options.dateFilter = true;
        break;
      case 'p':
        if (!readDateOption(host, value, cutoff))
          return failArgument(argument);
        options.dateFilter = true;
        break;
      case 'l':
        if (!value.empty())
          pathListName = value;
        else if (i + 1 == arguments.size() || isOption(arguments[i + 1]))
          return failArgument(argument);  // No name follows at all.
        options.usePathList = true;
        break;
      case 'n':
        options.existenceScan = false;
        break;
      case 's':
        options.quickMode = false;
        break;
      default:
        return failArgument(argument);
    }
  }

  // The drives of a board that DOSBox runs are known before any name is looked for on them.
  if (Outcome<> mapped = files.mapEmulatorDrives(); !mapped)
    return mapped;
  if (!options.usePathList)
    return {};
  if (pathListName.find('.') == std::string::npos)
    pathListName += ".pth";
  std::optional<HostPath> found = files.locate(pathListName);
  if (!found)
    return fail(couldNotLocatePathFileMessage(pathListName), kStatusCannotOpen);
  options.pathListFile = *found;
  return {};
}

}  // namespace siftlist
