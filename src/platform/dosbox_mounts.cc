// The drives that a DOSBox configuration's [autoexec] section mounts, as DOSBox's shell
// reads its mount lines.
#include "platform/dosbox_mounts.h"

#include <utility>
#include <vector>

namespace siftlist {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view lowerCase) {
  if (a.size() != lowerCase.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != lowerCase[i])
      return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (isBlank(text.front()) || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (isBlank(text.back()) || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The words of a command's arguments as DOSBox's shell splits them: blanks separate words,
// and a word that begins with '"' runs to the next '"' (blanks and all, without the quotes),
// or to the end of the line when none follows.
std::vector<std::string> wordsOf(std::string_view arguments) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < arguments.size()) {
    if (isBlank(arguments[i])) {
      ++i;
      continue;
    }
    std::size_t end = 0;
    if (arguments[i] == '"') {
      end = arguments.find('"', i + 1);
      if (end == std::string_view::npos)
        end = arguments.size();
      words.emplace_back(arguments.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    end = i;
    while (end < arguments.size() && !isBlank(arguments[end]))
      ++end;
    words.emplace_back(arguments.substr(i, end - i));
    i = end;
  }
  return words;
}

// The drive a word names: one letter, in either case, or a letter and ':'.
std::optional<std::size_t> driveIndex(std::string_view word) {
  if (word.empty() || word.size() > 2 || (word.size() == 2 && word[1] != ':'))
    return std::nullopt;
  char letter = asciiLower(word[0]);
  if (letter < 'a' || letter > 'z')
    return std::nullopt;
  return static_cast<std::size_t>(letter - 'a');
}

// The options whose value is the next word, for mount, and for imgmount as well "-fs".
bool takesValue(std::string_view option, bool diskImage) {
  for (std::string_view known : {"-t", "-label", "-size", "-freesize", "-usecd"}) {
    if (equalsIgnoringCase(option, known))
      return true;
  }
  return diskImage && equalsIgnoringCase(option, "-fs");
}

}  // namespace

DosboxMountReader::DosboxMountReader(PathStyle style, std::optional<std::string> home)
    : style_(style), home_(std::move(home)) {
  if (home_ && home_->empty())
    home_.reset();
}

void DosboxMountReader::addLine(std::string_view line) {
  line = trimmed(line);
  if (line.starts_with('[')) {
    std::size_t close = line.find(']');
    inAutoexec_ = close != std::string_view::npos &&
                  equalsIgnoringCase(trimmed(line.substr(1, close - 1)), "autoexec");
    return;
  }
  if (!inAutoexec_)
    return;
  // A batch line may begin with '@', which only keeps it from being echoed.
  if (line.starts_with('@'))
    line = trimmed(line.substr(1));
  std::size_t end = 0;
  while (end < line.size() && !isBlank(line[end]))
    ++end;
  std::string_view command = line.substr(0, end);
  if (equalsIgnoringCase(command, "mount"))
    mount(false, line.substr(end));
  else if (equalsIgnoringCase(command, "imgmount"))
    mount(true, line.substr(end));
}

void DosboxMountReader::mount(bool diskImage, std::string_view arguments) {
  std::vector<std::string> words = wordsOf(arguments);
  std::vector<std::string> rest;
  bool unmount = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!word.starts_with('-')) {
      rest.push_back(word);
      continue;
    }
    if (equalsIgnoringCase(word, "-u"))
      unmount = true;
    else if (takesValue(word, diskImage))
      ++i;
  }
  if (rest.empty())
    return;  // "mount" alone lists the mounts; nothing changes.
  std::optional<std::size_t> drive = driveIndex(rest[0]);
  if (!drive)
    return;
  std::optional<MountedDrive>& mounted = drives_[*drive];
  if (unmount) {
    mounted.reset();
    return;
  }
  // DOSBox refuses to mount a drive again until it is unmounted: the first mount stands.
  if (mounted)
    return;
  if (diskImage) {
    mounted = MountedDrive{MountedDrive::Kind::kDiskImage, rest.size() > 1 ? rest[1] : "", ""};
    return;
  }
  if (rest.size() < 2)
    return;  // "mount X" only tells what X is.
  MountedDrive directory{MountedDrive::Kind::kDirectory, rest[1], rest[1]};
  std::string_view path = directory.written;
  if (home_ && (path == "~" || path.starts_with("~/")))
    directory.path = *home_ + std::string(path.substr(1));
  // DOSBox takes a relative path from wherever it was started, which a run cannot know.
  if (hostRoot(style_, directory.path).empty())
    directory.kind = MountedDrive::Kind::kRelative;
  mounted = std::move(directory);
}

MountedDrives readDosboxMounts(std::string_view text, PathStyle style,
                               const std::optional<std::string>& home) {
  DosboxMountReader reader(style, home);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    reader.addLine(text.substr(start, end - start));
    start = end + 1;
  }
  return reader.drives();
}

}  // namespace siftlist
