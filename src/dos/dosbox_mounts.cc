// The drives that a DOSBox configuration's [autoexec] section mounts, as DOSBox's shell
// reads its mount lines.
#include "dos/dosbox_mounts.h"

#include <utility>
#include <vector>

#include "host/ascii_case.h"

namespace siftlist {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (isBlank(text.front()) || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (isBlank(text.back()) || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The words of a command's arguments as DOSBox's shell splits them: blanks (not tabs)
// separate words, and a word that begins with '"' runs to the next '"' (blanks and all,
// without the quotes), or to the end of the line when none follows.
std::vector<std::string> wordsOf(std::string_view arguments) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < arguments.size()) {
    if (arguments[i] == ' ') {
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
    while (end < arguments.size() && arguments[end] != ' ')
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
  if (!isAsciiLetter(word[0]))
    return std::nullopt;
  return static_cast<std::size_t>(asciiUpper(word[0]) - 'A');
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

DosboxMountReader::DosboxMountReader(PathStyle style, std::optional<std::string> home,
                                     KindOfPath kindOf)
    : style_(style), home_(std::move(home)), kindOf_(std::move(kindOf)) {
  if (home_ && home_->empty())
    home_.reset();
}

void DosboxMountReader::addLine(std::string_view line) {
  line = trimmed(line);
  if (line.starts_with('[')) {
    std::size_t close = line.find(']');
    inAutoexec_ = close != std::string_view::npos &&
                  equalsIgnoringCase(line.substr(1, close - 1), "autoexec");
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
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!word.starts_with('-')) {
      rest.push_back(word);
      continue;
    }
    // "-u X" unmounts the drive after it, wherever it stands; a "-u" with nothing after it
    // is no unmount, and the line mounts as any other.
    if (equalsIgnoringCase(word, "-u") && i + 1 < words.size()) {
      if (std::optional<std::size_t> drive = driveIndex(words[i + 1]))
        drives_[*drive].reset();
      return;
    }
    if (takesValue(word, diskImage))
      ++i;
  }
  if (rest.empty())
    return;  // "mount" alone lists the mounts; nothing changes.
  std::optional<std::size_t> drive = driveIndex(rest[0]);
  if (!drive)
    return;
  std::optional<MountedDrive>& mounted = drives_[*drive];
  // DOSBox refuses to mount a drive again until it is unmounted: the first mount stands.
  if (mounted && mounted->kind != MountedDrive::Kind::kNoDirectory)
    return;
  if (rest.size() < 2)
    return;  // "mount X" only tells what X is; "imgmount X" has no image to mount.
  MountedDrive mount{MountedDrive::Kind::kDirectory, rest[1], rest[1]};
  std::string_view path = mount.written;
  if (home_ && (path == "~" || path.starts_with("~/")))
    mount.path = *home_ + std::string(path.substr(1));
  bool relative = hostRoot(style_, mount.path).empty();
  if (diskImage) {
    // An image that is not there mounts nothing. A relative one may be there, seen from
    // wherever DOSBox was started: the drive is an image either way.
    if (!relative && kindOf_(mount.path) != EntryKind::kFile)
      return;
    mount.kind = MountedDrive::Kind::kDiskImage;
  } else if (relative) {
    // DOSBox takes a relative path from wherever it was started, which a run cannot know.
    mount.kind = MountedDrive::Kind::kRelative;
  } else if (kindOf_(mount.path) != EntryKind::kDirectory) {
    mount.kind = MountedDrive::Kind::kNoDirectory;
  }
  mounted = std::move(mount);
}

IoResult<> DosboxMountReader::readAll(ByteSource& source) {
  // No mount line comes near this; a longer line is some other file's.
  constexpr std::size_t kLongestLine = 65536;
  std::string line;
  std::array<char, 65536> block{};
  for (;;) {
    IoResult<std::size_t> got = source.read(block.data(), block.size());
    if (!got)
      return unexpected(std::move(got).error());
    if (*got == 0)
      break;
    std::string_view bytes(block.data(), *got);
    for (;;) {
      std::size_t end = bytes.find('\n');
      std::string_view part = bytes.substr(0, end);
      line.append(part.substr(0, kLongestLine - line.size()));
      if (end == std::string_view::npos)
        break;
      addLine(line);
      line.clear();
      bytes.remove_prefix(end + 1);
    }
  }
  addLine(line);
  return {};
}

MountedDrives readDosboxMounts(std::string_view text, PathStyle style,
                               const std::optional<std::string>& home, const KindOfPath& kindOf) {
  DosboxMountReader reader(style, home, kindOf);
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
