// Reads the command line into the run's options and age cutoff.
#include "run/command_line.h"

#include <array>
#include <cstdint>
#include <optional>

#include "platform/fatal.h"
#include "platform/text_fields.h"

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

bool isOption(const std::string& argument) {
  return !argument.empty() && (argument[0] == '-' || argument[0] == '/');
}

[[noreturn]] void failArgument(Host& host, const std::string& argument) {
  fatalExit(host, Stream::kErr,
            " Error: Invalid command line argument, " + argument + ".\n" +
                std::string(kUsageText),
            kStatusBadArgument);
}

// -o<days>: the local date that many 24-hour days before now.
bool readDaysOption(Host& host, std::string_view value, CutoffDate& cutoff) {
  std::int16_t days = readDecimal(value);
  if (days <= 0)
    return false;
  CalendarDate date = host.localDate(host.now() - days * kSecondsPerDay);
  cutoff.month = static_cast<std::int16_t>(date.month);
  cutoff.day = static_cast<std::int16_t>(date.day);
  cutoff.year = wrap16(date.year - 1900);
  return true;
}

// -p<mm/dd/yy>: a missing part reads as 0 and so makes the date invalid.
bool readDateOption(std::string_view value, CutoffDate& cutoff) {
  std::array<std::string_view, 3> parts;
  std::size_t count = divideFields(value, '/', parts.data(), parts.size());
  std::array<std::int16_t, 3> numbers{};
  for (std::size_t i = 0; i < count; ++i)
    numbers[i] = readDecimal(parts[i]);
  auto [month, day, year] = numbers;
  if (month == 0 || month > 12 || day == 0 || day > 31 || year == 0 || year > 99)
    return false;
  cutoff.month = month;
  cutoff.day = day;
  cutoff.year = year;
  return true;
}

}  // namespace

void readCommandLine(DosFiles& files, const std::vector<std::string>& arguments,
                     RunOptions& options, CutoffDate& cutoff) {
  Host& host = files.host();
  std::string pathListName;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!isOption(argument)) {
      // A bare argument is the path list file's name when it follows an argument whose
      // second character is 'l', as "-l" is.
      const std::string& before = arguments[i - 1];
      if (i == 1 || before.size() < 2 || before[1] != 'l')
        failArgument(host, argument);
      pathListName = argument;
      continue;
    }
    char letter = argument.size() > 1 ? argument[1] : '\0';
    std::string_view value = std::string_view(argument).substr(std::min<std::size_t>(2, argument.size()));
    switch (letter) {
      case 'o':
        if (!readDaysOption(host, value, cutoff))
          failArgument(host, argument);
        options.dateFilter = true;
        break;
      case 'p':
        if (!readDateOption(value, cutoff))
          failArgument(host, argument);
        options.dateFilter = true;
        break;
      case 'l':
        if (!value.empty())
          pathListName = value;
        else if (i + 1 == arguments.size() || isOption(arguments[i + 1]))
          failArgument(host, argument);  // No name follows at all.
        options.usePathList = true;
        break;
      case 'n':
        options.existenceScan = false;
        break;
      case 's':
        options.quickMode = false;
        break;
      default:
        failArgument(host, argument);
    }
  }

  if (!options.usePathList)
    return;
  if (pathListName.find('.') == std::string::npos)
    pathListName += ".pth";
  std::optional<HostPath> found = files.locate(pathListName);
  if (!found)
    fatalExit(host, Stream::kErr,
              "\n ERROR: Could not locate path file: " + pathListName +
                  ".\n        File must be in the current directory or in the DOS path.\n",
              kStatusCannotOpen);
  options.pathListFile = *found;
}

}  // namespace siftlist
