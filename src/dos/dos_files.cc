// The board's DOS view of the host: DOS names, drives, listings and work files.
#include "dos/dos_files.h"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <utility>

#include "dos/messages.h"
#include "host/ascii_case.h"

namespace siftlist {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The base name and extension of one component as DOS keeps them: 8 and 3 characters,
// padded with blanks, '*' filling the rest of its part with '?' in a pattern.
std::array<char, 11> fcbName(std::string_view text, bool wildcards) {
  std::array<char, 11> result{};
  result.fill(' ');
  std::size_t dot = text.find('.');
  std::string_view base = text.substr(0, dot);
  std::string_view extension;
  if (dot != std::string_view::npos) {
    extension = text.substr(dot + 1);
    extension = extension.substr(0, extension.find('.'));
  }
  auto put = [&](std::string_view part, std::size_t offset, std::size_t width) {
    for (std::size_t k = 0; k < part.size() && k < width; ++k) {
      if (wildcards && part[k] == '*') {
        std::fill(result.begin() + static_cast<std::ptrdiff_t>(offset + k),
                  result.begin() + static_cast<std::ptrdiff_t>(offset + width), '?');
        return;
      }
      result[offset + k] = asciiUpper(part[k]);
    }
  };
  put(base, 0, 8);
  put(extension, 8, 3);
  return result;
}

// A host path as the host takes it: '\' separates its components as '/' does, as in every
// board name, so a path list line "/srv/bbs/FILES" walks like "C:\FILES". Windows takes
// both separators itself.
std::string hostSeparators(const PathStyle& style, std::string_view name) {
  std::string path(name);
  if (!style.drives)
    std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Names beginning with '.' are hidden on the host, and hidden and system entries on DOS:
// no listing shows them, under their own name or an alias.
bool isHiddenEntry(const HostEntry& entry) {
  return entry.name.empty() || entry.name[0] == '.' ||
         (entry.attributes && (*entry.attributes & (kAttributeHidden | kAttributeSystem)) != 0);
}

// The files and directories of a host listing that an emulator shows only under an alias:
// those whose names are not valid 8.3 names, and those whose names equal another's once
// upper-cased. Hidden entries and other kinds are never among them.
std::vector<const HostEntry*> aliasedHostEntries(const std::vector<HostEntry>& entries) {
  std::vector<const HostEntry*> aliased;
  std::vector<std::pair<std::string, const HostEntry*>> shown;
  for (const HostEntry& entry : entries) {
    if (isHiddenEntry(entry) ||
        (entry.kind != EntryKind::kFile && entry.kind != EntryKind::kDirectory))
      continue;
    if (isDosName(entry.name))
      shown.emplace_back(asciiUpper(entry.name), &entry);
    else
      aliased.push_back(&entry);
  }
  std::sort(shown.begin(), shown.end());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    bool twin = (i > 0 && shown[i - 1].first == shown[i].first) ||
                (i + 1 < shown.size() && shown[i + 1].first == shown[i].first);
    if (twin)
      aliased.push_back(shown[i].second);
  }
  return aliased;
}

// Who may write what is kept in the mode's bits for others and for the group.
constexpr std::uint32_t kWritableByAll = 0002;
constexpr std::uint32_t kWritableByGroup = 0020;
constexpr std::uint32_t kRoot = 0;

// Who besides the board's own users could change the entry `info` describes.
enum class Stranger { kNone, kOthersWrite, kAnotherOwner };

// Every user can change an entry writable by all; in a run as root, any account but root can
// where its group (not root's) may write, or where it owns the entry.
Stranger strangerTo(const FileInfo& info, std::uint32_t account) {
  if ((info.mode & kWritableByAll) != 0)
    return Stranger::kOthersWrite;
  if (account != kRoot)
    return Stranger::kNone;
  if ((info.mode & kWritableByGroup) != 0 && info.group != kRoot)
    return Stranger::kOthersWrite;
  return info.owner != kRoot ? Stranger::kAnotherOwner : Stranger::kNone;
}

// A directory above a place, in a run as root: root's own, writable by no group but root's
// and by nobody else, except the system's temporary directory (sticky, root's), which all may
// write but where nobody can rename another's entry.
Stranger strangerAbove(const FileInfo& info) {
  constexpr std::uint32_t kSticky = 01000;
  if ((info.mode & kSticky) != 0 && info.owner == kRoot)
    return Stranger::kNone;
  return strangerTo(info, kRoot);
}

// The failure refusing `path`, in the words of how a stranger could change it: a board that
// another account keeps is that account's to prune; a place that others may write is no
// board's.
unexpected<Failure> refusePlace(Stranger stranger, const HostPath& path, std::uint32_t account) {
  std::string message = stranger == Stranger::kAnotherOwner ? anotherAccountOwnsMessage(path.text())
                                                            : othersCanWriteMessage(path.text());
  if (account == kRoot)
    message += kNotAsRootMessage;
  return fail(std::move(message), kStatusCannotOpen);
}

// The error of every operation on a name whose drive cannot be used: the failure, with
// `message`, that ends the run whatever the operation.
DosError unusableDrive(std::string message) {
  return DosError(std::move(fail(std::move(message), kStatusCannotOpen)).error());
}

// A host call's result as an operation on a DOS name gives it.
template <typename T>
DosResult<T> onName(IoResult<T>&& result) {
  if (!result)
    return unexpected(DosError(std::move(result).error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*result);
}

// What a step that needs a name's host path does when the name is not known: a drive that
// cannot be used ends the run with its own failure; any other reason leaves the step
// nothing to do.
Outcome<> setupOnly(DosError&& error) {
  if (error.setup)
    return unexpected(std::move(*error.setup));
  return {};
}

}  // namespace

std::uint8_t listedAttribute(std::uint8_t attributes) {
  attributes &= kDosAttributeBits;
  // Windows gives a folder's read-only and archive bits no meaning: it marks a customised
  // folder, and every folder of a CD-ROM, read-only.
  if ((attributes & kAttributeDirectory) != 0)
    attributes &= kAttributeDirectory | kAttributeHidden | kAttributeSystem;
  return attributes;
}

bool isDosName(std::string_view name) {
  if (name.empty() || name.size() > 12)
    return false;
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f)
      return false;
  }
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos)
    return name.size() <= 8;
  std::string_view extension = name.substr(dot + 1);
  return dot >= 1 && dot <= 8 && !extension.empty() && extension.size() <= 3 &&
         extension.find('.') == std::string_view::npos;
}

bool isAliasShaped(std::string_view name) {
  if (!isDosName(name))
    return false;
  std::string_view base = name.substr(0, name.find('.'));
  std::size_t tilde = base.find('~');
  if (tilde == std::string_view::npos || tilde == 0 || tilde + 1 == base.size())
    return false;
  return std::all_of(base.begin() + static_cast<std::ptrdiff_t>(tilde + 1), base.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

ReducedName reducedName(std::string_view hostName) {
  auto keep = [](std::string_view part, std::string& into) {
    for (char c : part) {
      if (c != ' ')
        into += asciiUpper(c);
    }
  };
  ReducedName reduced;
  std::size_t first = hostName.find('.');
  keep(hostName.substr(0, first), reduced.base);
  if (first != std::string_view::npos)
    keep(hostName.substr(hostName.rfind('.') + 1), reduced.extension);
  reduced.hasExtension = !reduced.extension.empty();
  return reduced;
}

bool fitsAlias(std::string_view alias, const ReducedName& reduced) {
  std::size_t dot = alias.find('.');
  std::string_view base = alias.substr(0, dot);
  if (!std::string_view(reduced.base).starts_with(base.substr(0, base.find('~'))))
    return false;
  if (dot == std::string_view::npos)
    return !reduced.hasExtension;
  return reduced.hasExtension &&
         std::string_view(reduced.extension).starts_with(alias.substr(dot + 1));
}

std::string_view withoutExtension(std::string_view fileNamePart) {
  std::size_t dots = fileNamePart.find_first_not_of('.');
  return dots == std::string_view::npos ? fileNamePart
                                        : fileNamePart.substr(0, fileNamePart.find('.', dots));
}

bool matchesWildcard(std::string_view pattern, std::string_view name) {
  std::array<char, 11> wanted = fcbName(pattern, true);
  std::array<char, 11> given = fcbName(name, false);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] != '?' && wanted[i] != given[i])
      return false;
  }
  return true;
}

DosFiles::DosFiles(Host& host) : host_(host), style_(host.pathStyle()) {
  currentDirectory_ = host_.currentDirectory();
  currentReal_ = host_.realPath(currentDirectory_).value_or(currentDirectory_);
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    std::string letter(1, static_cast<char>('A' + i));
    std::optional<std::string> value = host_.environment("SIFTLIST_DRIVE_" + letter);
    if (value && !value->empty())
      drives_[i] = mappedDrive(*value, *value);
  }
  findCurrentDrive();
}

HostPath DosFiles::fromCurrentDirectory(std::string_view path) const {
  return HostPath(normalizeHostPath(
      style_, hostRoot(style_, path).empty() ? joinHostPath(style_, currentDirectory_.text(), path)
                                             : std::string(path)));
}

DosFiles::Drive DosFiles::mappedDrive(std::string value, std::string_view directory) const {
  Drive drive;
  drive.value = std::move(value);
  drive.directory = fromCurrentDirectory(directory);
  drive.real = host_.realPath(drive.directory).value_or(drive.directory);
  return drive;
}

void DosFiles::findCurrentDrive() {
  currentDrive_ = -1;
  std::size_t longest = 0;
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    const std::optional<Drive>& drive = drives_[i];
    if (!drive || drive->directory.text().empty())
      continue;
    if (isWithinHostPath(style_, drive->real.text(), currentReal_.text()) &&
        drive->real.text().size() >= longest) {
      longest = drive->real.text().size();
      currentDrive_ = static_cast<int>(i);
    }
  }
}

Outcome<> DosFiles::mapEmulatorDrives() {
  std::optional<std::string> value = host_.environment("SIFTLIST_DOSBOX_CONF");
  if (!value || value->empty())
    return {};
  HostPath path = fromCurrentDirectory(*value);
  // The configuration says where the board's files are, the download file among them: one
  // that others can change could point the run at any file.
  if (Outcome<> own = requireOwnPlace(host_.realPath(path).value_or(path)); !own)
    return own;
  // DOSBox looks at each mount's directory or image as it mounts it: one that is not there
  // leaves the drive to a later line.
  DosboxMountReader reader(style_, host_.environment("HOME"), [this](const std::string& mount) {
    return host_.stat(fromCurrentDirectory(mount)).kind;
  });
  IoResult<> read = [&]() -> IoResult<> {
    IoResult<std::unique_ptr<ByteSource>> source = host_.openRead(path);
    if (!source)
      return unexpected(std::move(source).error());
    return reader.readAll(**source);
  }();
  // Half a configuration could leave out the very mount that maps a drive.
  if (!read)
    return failRefused(couldNotReadConfigurationMessage(*value), kStatusCannotOpen,
                       std::move(read).error().refusal);
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    const std::optional<MountedDrive>& mounted = reader.drives()[i];
    if (!mounted || drives_[i])
      continue;  // A SIFTLIST_DRIVE_X variable wins over the configuration for its drive.
    Drive drive;
    if (mounted->kind == MountedDrive::Kind::kDirectory)
      drive = mappedDrive(mounted->written, mounted->path);
    drive.value = mounted->written;
    drive.mounted = mounted->kind;
    drive.configuration = *value;
    drives_[i] = std::move(drive);
  }
  findCurrentDrive();
  return {};
}

std::string DosFiles::driveMessage(char letter, const Drive& drive) const {
  std::string variable = std::string("SIFTLIST_DRIVE_") + letter;
  std::string message;
  if (!drive.mounted)
    message = driveNotDirectoryMessage(variable, drive.value);
  else if (*drive.mounted == MountedDrive::Kind::kDiskImage)
    message = driveIsDiskImageMessage(letter, drive.configuration, variable);
  else if (*drive.mounted == MountedDrive::Kind::kRelative)
    message = driveMountedRelativeMessage(letter, drive.configuration, variable);
  else
    message = driveMountNotDirectoryMessage(letter, drive.value, drive.configuration);
  return message;
}

IoResult<> DosFiles::matchComponent(const HostPath& directory, std::string_view component,
                                    std::string& matched, std::vector<std::string>* fits) {
  matched = component;
  if (host_.exists(HostPath(joinHostPath(style_, directory.text(), component))))
    return {};
  // DOS names ignore case: take the first entry, in byte order, that differs only in case.
  if (!matchedKnown_ || matchedDirectory_ != directory) {
    IoResult<std::vector<HostEntry>> listed = host_.listDirectory(directory);
    // A directory that cannot be read may well hold the entry: the name is not known, and
    // taking it as written would make a whole file area look empty.
    if (!listed && listed.error().status != IoStatus::kNotFound) {
      matchedKnown_ = false;
      return unexpected(std::move(listed).error());
    }
    if (listed)
      matchedEntries_ = std::move(*listed);
    else
      matchedEntries_.clear();
    matchedDirectory_ = directory;
    matchedKnown_ = true;
  }
  const std::string* best = nullptr;
  for (const HostEntry& entry : matchedEntries_) {
    if (equalsIgnoringCase(entry.name, component) && (best == nullptr || entry.name < *best))
      best = &entry.name;
  }
  if (best != nullptr) {
    matched = *best;
    return {};
  }
  // An emulator shows a host entry that it cannot show as it stands under a made-up alias,
  // numbered in the host's listing order: a name of that shape reaches the one entry it
  // fits. Where several fit, none is known to be the one meant.
  if (isAliasShaped(component)) {
    std::vector<std::string> fitting;
    for (const HostEntry* entry : aliasedHostEntries(matchedEntries_)) {
      if (fitsAlias(component, reducedName(entry->name)))
        fitting.push_back(entry->name);
    }
    std::sort(fitting.begin(), fitting.end());
    if (fitting.size() == 1)
      matched = fitting[0];
    else if (fits != nullptr && fitting.size() > 1)
      *fits = std::move(fitting);
  }
  return {};
}

IoResult<HostPath> DosFiles::matchComponents(std::string path, std::string_view rest,
                                             std::string_view floor) {
  // Nearly every name is written as the host names it: one look at the whole path finds it.
  // Matched a component at a time, each look resolving the path so far, a name deep in a
  // tree would cost the square of its depth, and the walk of a deep tree its cube.
  std::string written = path;
  bool climbs = false;
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t end = std::min(rest.find_first_of("\\/", at), rest.size());
    std::string_view component = rest.substr(at, end - at);
    climbs = climbs || component == "..";
    if (!component.empty())
      written = joinHostPath(style_, written, component);
    at = end + 1;
  }
  if (!climbs && host_.exists(HostPath(written)))
    return HostPath(std::move(written));

  std::size_t i = 0;
  std::string matched;
  lastFits_.clear();
  while (i < rest.size()) {
    std::size_t end = i;
    while (end < rest.size() && !isSeparator(rest[end]))
      ++end;
    std::string_view component = rest.substr(i, end - i);
    if (!component.empty())
      lastFits_.clear();
    if (component == "..") {
      // As on DOS, ".." at a drive's root stays there: a name never leaves its drive.
      if (path != floor && isWithinHostPath(style_, floor, path))
        path = hostParent(style_, path);
    } else if (component == ".") {
      path = joinHostPath(style_, path, component);
    } else if (!component.empty()) {
      std::vector<std::string> fits;
      if (IoResult<> found = matchComponent(HostPath(path), component, matched, &fits); !found)
        return unexpected(std::move(found).error());
      for (const std::string& fit : fits)
        lastFits_.emplace_back(joinHostPath(style_, path, fit));
      path = joinHostPath(style_, path, matched);
    }
    i = end + 1;
  }
  return HostPath(std::move(path));
}

DosResult<const DosFiles::Drive*> DosFiles::driveOf(char letter, bool mayLack) {
  char upper = asciiUpper(letter);
  std::optional<Drive>& drive = drives_[static_cast<std::size_t>(upper - 'A')];
  std::string variable = std::string("SIFTLIST_DRIVE_") + upper;
  if (!drive) {
    // Without a mapping, a host that has drives of its own (Windows) gives its drive.
    if (std::optional<HostPath> root = host_.driveRoot(upper)) {
      drive = Drive{root->text(), *root, *root, true, std::nullopt, {}};
      return &*drive;
    }
    if (mayLack)
      return nullptr;
    return unexpected(unusableDrive(driveNotMappedMessage(upper, variable)));
  }
  if (!drive->checked) {
    // A disk image or a relative mount gives no directory to look in.
    if (drive->directory.text().empty() ||
        host_.stat(drive->directory).kind != EntryKind::kDirectory) {
      if (mayLack)
        return nullptr;
      return unexpected(unusableDrive(driveMessage(upper, *drive)));
    }
    drive->checked = true;
  }
  return &*drive;
}

DosResult<HostPath> DosFiles::hostPath(std::string_view name) { return resolve(name, false); }

DosResult<HostPath> DosFiles::resolve(std::string_view name, bool driveMayLack) {
  // A host name ends at its first NUL byte: such a name would reach a different file than
  // the one it reads as (the backup name, cut there, could be the download file itself).
  if (name.find('\0') != std::string_view::npos)
    return ioFailure(IoStatus::kNotFound);
  // A host path used as it stands: "/..." on POSIX, a share "\\server\share\..." on Windows,
  // where "C:\..." is a DOS name like any other.
  bool hostAbsolute = style_.drives
                          ? name.size() >= 2 && isSeparator(name[0]) && isSeparator(name[1])
                          : !name.empty() && name[0] == '/';
  if (hostAbsolute)
    return HostPath(hostSeparators(style_, name));
  // The root of the current drive, where ".." stops for a name relative to the current
  // directory: the mapped drive that holds the current directory, else the host's own (the
  // current directory's drive on Windows, the root on POSIX).
  std::string currentRoot(1, style_.separator);
  if (currentDrive_ >= 0) {
    const Drive& drive = *drives_[static_cast<std::size_t>(currentDrive_)];
    currentRoot = isWithinHostPath(style_, drive.real.text(), currentDirectory_.text())
                      ? drive.real.text()
                      : drive.directory.text();
  } else if (std::string_view own = hostRoot(style_, currentDirectory_.text()); !own.empty()) {
    currentRoot = std::string(own);
  }
  if (name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':') {
    DosResult<const Drive*> found = driveOf(name[0], driveMayLack);
    if (!found)
      return unexpected(std::move(found).error());
    const Drive* drive = *found;
    if (drive == nullptr)
      return ioFailure(IoStatus::kNotFound);
    std::string_view rest = name.substr(2);
    bool rooted = !rest.empty() && isSeparator(rest[0]);
    bool here = !rooted && isWithinHostPath(style_, drive->real.text(), currentReal_.text());
    if (!here)
      return onName(matchComponents(drive->directory.text(), rest, drive->directory.text()));
    return onName(matchComponents(
        currentDirectory_.text(), rest,
        isWithinHostPath(style_, drive->real.text(), currentDirectory_.text()) ? drive->real.text()
                                                                               : currentRoot));
  }
  if (!name.empty() && isSeparator(name[0])) {
    std::string root = currentDrive_ >= 0
                           ? drives_[static_cast<std::size_t>(currentDrive_)]->directory.text()
                           : currentRoot;
    return onName(matchComponents(root, name, root));
  }
  return onName(matchComponents(currentDirectory_.text(), name, currentRoot));
}

namespace {

// An operation on a name that could not be resolved fails as `status`, for the reason that
// kept the name from being known: the refusal of a directory listed on the way, if any; or
// with the setup's failure, for a drive that cannot be used.
unexpected<DosError> unresolved(IoStatus status, DosError&& why) {
  if (why.setup)
    return unexpected(std::move(why));
  return unexpected(DosError(IoError{status, std::move(why.refusal)}));
}

}  // namespace

DosResult<std::unique_ptr<ByteSource>> DosFiles::openRead(std::string_view name) {
  DosResult<HostPath> path = resolve(name, false);
  if (!path)
    return unresolved(IoStatus::kNotFound, std::move(path).error());
  return openResolved(*path);
}

DosResult<std::unique_ptr<ByteSource>> DosFiles::openResolved(const HostPath& path) {
  auto made = madeFiles_.find(path.text());
  if (made == madeFiles_.end())
    return onName(host_.openRead(path));
  // A work file is read again only while its name still holds the file this run wrote: a
  // file put in its place by someone who can write the working directory is never read.
  // Held open since it was created, that file keeps its identity, which no other can take.
  // Another file under the name is no refused call.
  MadeFile& file = made->second;
  if (file.info.kind == EntryKind::kMissing || !host_.entryInfo(path).sameFile(file.info))
    return ioFailure(IoStatus::kNotFound);
  if (file.held) {
    std::unique_ptr<ByteSource> source = std::move(file.held);
    if (IoResult<> sought = source->seek(0); !sought)
      return unexpected(std::move(sought).error());
    return source;
  }
  IoResult<std::unique_ptr<ByteSource>> source = host_.openRead(path);
  if (source && !(*source)->describe().sameFile(file.info))
    return ioFailure(IoStatus::kNotFound);
  return onName(std::move(source));
}

DosResult<std::unique_ptr<ByteSink>> DosFiles::createNew(std::string_view name) {
  DosResult<HostPath> path = resolve(name, false);
  if (!path)
    return unresolved(IoStatus::kNotFound, std::move(path).error());
  HostPath created = keptHostName(*path);
  IoResult<std::unique_ptr<ByteSink>> sink = createHostFile(created);
  if (sink)
    madeFiles_[created.text()] = MadeFile{(*sink)->describe(), (*sink)->readBack()};
  return onName(std::move(sink));
}

HostPath DosFiles::keptHostName(const HostPath& path) {
  if (!style_.drives)
    return path;  // Matching each component already took the existing entry's name.
  // The file system matches without case by itself, so the name as written reaches an
  // existing entry; a file put in its place takes that entry's name, as on POSIX.
  HostPath directory(hostParent(style_, path.text()));
  std::string_view wanted = hostLastComponent(style_, path.text());
  IoResult<std::vector<HostEntry>> entries = host_.listDirectory(directory);
  if (!entries)
    return path;
  std::string best;
  for (const HostEntry& entry : *entries) {
    if (entry.name == wanted)
      return path;
    if (equalsIgnoringCase(entry.name, wanted) && (best.empty() || entry.name < best))
      best = entry.name;
  }
  return best.empty() ? path : HostPath(joinHostPath(style_, directory.text(), best));
}

IoResult<std::unique_ptr<ByteSink>> DosFiles::createHostFile(const HostPath& path) {
  // Whatever holds the name goes first: a link planted there, or a file that someone keeps
  // open, must never receive the board's data. A directory stays, and the create fails.
  if (IoResult<> removed = changing().removeFile(path); !removed)
    return unexpected(IoError{IoStatus::kFailed, std::move(removed).error().refusal});
  return changing().createNew(path);
}

IoResult<> DosFiles::removeHostEntry(const HostPath& path) { return changing().removeFile(path); }

IoResult<> DosFiles::linkHostEntry(const HostPath& existing, const HostPath& created) {
  return changing().linkFile(existing, created);
}

IoResult<> DosFiles::renameHostEntry(const HostPath& from, const HostPath& to) {
  return changing().renameFile(from, to);
}

std::optional<IoResult<>> DosFiles::nameOpenFile(ByteSource& file, const HostPath& created) {
  (void)changing();  // The link adds a name in the directory.
  return file.linkAs(created);
}

IoResult<HostPath> DosFiles::matchHostEntry(const HostPath& directory, std::string_view name) {
  std::string matched;
  if (IoResult<> found = matchComponent(directory, name, matched); !found)
    return unexpected(std::move(found).error());
  return HostPath(joinHostPath(style_, directory.text(), matched));
}

DosResult<> DosFiles::mayCreate(std::string_view name) {
  // What the create would meet on the way is the refusal.
  DosResult<HostPath> path = resolve(name, false);
  if (!path)
    return unexpected(std::move(path).error());
  HostPath directory(hostParent(style_, path->text()));
  IoResult<> allowed = host_.mayCreateIn(host_.realPath(directory).value_or(directory));
  if (allowed)
    return {};
  // The refusal names the entry that the create would make, with the host's reason, as the
  // create's own refusal would.
  IoError refused = std::move(allowed).error();
  HostPath created = keptHostName(*path);
  if (refused.refusal)
    refused.refusal->path = std::move(created);
  return unexpected(DosError(std::move(refused)));
}

DosResult<> DosFiles::remove(std::string_view name) {
  DosResult<HostPath> path = resolve(name, false);
  if (!path)
    return unresolved(IoStatus::kFailed, std::move(path).error());
  // Whatever comes under a removed work file's name later is not this run's.
  if (auto made = madeFiles_.find(path->text()); made != madeFiles_.end())
    made->second = MadeFile{};
  return onName(changing().removeFile(*path));
}

void DosFiles::removeWritten(std::string_view name, const FileInfo& written) {
  // The run is failing or done already: a name that cannot be resolved leaves nothing to
  // remove.
  DosResult<HostPath> path = hostPath(name);
  if (!path)
    return;
  // Nothing holds the file open any more, so a full disk gets its room back.
  if (auto made = madeFiles_.find(path->text()); made != madeFiles_.end())
    made->second = MadeFile{};
  if (host_.entryInfo(*path).sameFile(written))
    (void)changing().removeFile(*path);  // The run is failing already; a leftover only costs room.
}

DosResult<> DosFiles::rename(std::string_view from, std::string_view to) {
  DosResult<HostPath> source = resolve(from, false);
  DosResult<HostPath> target = resolve(to, false);
  if (!source)
    return unresolved(IoStatus::kNotFound, std::move(source).error());
  if (!target)
    return unresolved(IoStatus::kNotFound, std::move(target).error());
  HostPath renamed = keptHostName(*target);
  // A work file takes its new name only while its old one still holds the file written.
  auto made = madeFiles_.find(source->text());
  if (made != madeFiles_.end() && (made->second.info.kind == EntryKind::kMissing ||
                                   !host_.entryInfo(*source).sameFile(made->second.info)))
    return ioFailure(IoStatus::kFailed);
  IoResult<> moved = changing().renameFile(*source, renamed);
  if (!moved)
    return unexpected(std::move(moved).error());
  if (made != madeFiles_.end()) {
    MadeFile file = std::move(made->second);
    made->second = MadeFile{};
    madeFiles_[renamed.text()] = std::move(file);
  }
  return {};
}

namespace {

// Where the directory part of a pattern ends: after its last separator, or after a drive's
// colon.
std::size_t directoryPartOf(std::string_view pattern) {
  std::size_t split = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (isSeparator(pattern[i]))
      split = i + 1;
  }
  if (split == 0 && pattern.size() >= 2 && isAsciiLetter(pattern[0]) && pattern[1] == ':')
    split = 2;
  return split;
}

}  // namespace

DosListing dosListing(IoStatus hostStatus, const std::vector<HostEntry>& hostEntries,
                      std::string_view wanted, ListFilter filter) {
  DosListing listing;
  if (hostStatus == IoStatus::kNotFound)
    return listing;
  if (hostStatus != IoStatus::kOk) {
    listing.status = hostStatus;
    return listing;
  }
  listing.seen = !hostEntries.empty();
  std::vector<DosEntry>& entries = listing.entries;
  // DOS's listing of plain files and directories leaves out hidden and system files.
  auto attributeOf = [filter](const HostEntry& entry) -> std::optional<std::uint8_t> {
    if (isHiddenEntry(entry))
      return std::nullopt;
    std::uint8_t attribute = kAttributePlain;
    if (entry.kind == EntryKind::kDirectory && filter == ListFilter::kWithDirectories)
      attribute = kAttributeDirectory;
    else if (entry.kind != EntryKind::kFile)
      return std::nullopt;
    if (entry.attributes)
      attribute = listedAttribute(*entry.attributes);
    return attribute;
  };
  for (const HostEntry& entry : hostEntries) {
    std::optional<std::uint8_t> attribute = attributeOf(entry);
    if (!attribute)
      continue;
    // A long name is listed by its 8.3 alias where the file system keeps one, as DOS sees
    // it on Windows; without one, DOS does not see it at all, and an emulator shows it under
    // an alias of its own.
    std::string_view listed = entry.name;
    if (!isDosName(listed)) {
      listing.aliased.push_back(DosEntry{entry.name, *attribute});
      if (entry.shortName.empty() || !isDosName(entry.shortName))
        continue;
      listed = entry.shortName;
    }
    std::string name = asciiUpper(listed);
    if (matchesWildcard(wanted, name))
      entries.push_back(DosEntry{std::move(name), *attribute});
  }
  std::sort(entries.begin(), entries.end(),
            [](const DosEntry& a, const DosEntry& b) { return a.name < b.name; });
  // Names equal once upper-cased are each listed, and an emulator shows all but one of them
  // under an alias, which one depending on the host's order: each is aliased.
  std::vector<std::string> twinned;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].name == entries[i - 1].name &&
        (twinned.empty() || twinned.back() != entries[i].name))
      twinned.push_back(entries[i].name);
  }
  if (!twinned.empty()) {
    for (const HostEntry& entry : hostEntries) {
      std::optional<std::uint8_t> attribute = attributeOf(entry);
      if (attribute && isDosName(entry.name) &&
          std::binary_search(twinned.begin(), twinned.end(), asciiUpper(entry.name)))
        listing.aliased.push_back(DosEntry{entry.name, *attribute});
    }
  }
  return listing;
}

DosListing listPlace(Host& host, const ListingPlace& place, ListFilter filter) {
  auto listOne = [&](const HostPath& directory) {
    IoResult<std::vector<HostEntry>> hostEntries = host.listDirectory(directory);
    if (hostEntries)
      return dosListing(IoStatus::kOk, *hostEntries, place.wanted, filter);
    // A missing directory lists nothing, but the refusal still says why it was not seen.
    DosListing listing = dosListing(hostEntries.error().status, {}, place.wanted, filter);
    listing.refusal = std::move(hostEntries).error().refusal;
    return listing;
  };
  if (place.fitting.empty())
    return listOne(place.directory);
  // An alias that several host directories fit: the board may mean any of them, so the
  // files of each are there.
  DosListing together;
  for (const HostPath& directory : place.fitting) {
    DosListing listing = listOne(directory);
    if (listing.status != IoStatus::kOk)
      return listing;
    together.seen = together.seen || listing.seen;
    std::move(listing.entries.begin(), listing.entries.end(), std::back_inserter(together.entries));
    std::move(listing.aliased.begin(), listing.aliased.end(), std::back_inserter(together.aliased));
  }
  std::stable_sort(together.entries.begin(), together.entries.end(),
                   [](const DosEntry& a, const DosEntry& b) { return a.name < b.name; });
  return together;
}

ListingPlace DosFiles::listingPlace(std::string_view pattern) {
  ListingPlace place;
  // A name with a NUL byte names no directory: it lists nothing, as a missing one.
  if (pattern.find('\0') != std::string_view::npos)
    return place;
  std::size_t split = directoryPartOf(pattern);
  std::string_view directoryPart = pattern.substr(0, split);
  if (directoryPart.size() >= 2 && isAsciiLetter(directoryPart[0]) && directoryPart[1] == ':') {
    DosResult<const Drive*> drive = driveOf(directoryPart[0], true);
    if (!drive || *drive == nullptr) {
      place.state = ListingPlace::State::kNoDrive;
      return place;
    }
  }
  lastFits_.clear();
  DosResult<HostPath> directory = resolve(directoryPart, false);
  if (!directory) {
    // The drive was found usable just above, so what fails here is a directory on the way;
    // a drive's own failure would still be the drive's.
    place.state = directory.error().setup ? ListingPlace::State::kNoDrive
                                          : ListingPlace::State::kUnknown;
    place.refusal = std::move(directory).error().refusal;
    return place;
  }
  place.state = ListingPlace::State::kReady;
  place.directory = std::move(*directory);
  place.fitting = std::exchange(lastFits_, {});
  place.wanted = pattern.substr(split);
  return place;
}

DosResult<> DosFiles::list(std::string_view pattern, ListFilter filter,
                           std::vector<DosEntry>& entries, bool* seen,
                           std::vector<DosEntry>* aliased) {
  entries.clear();
  if (aliased != nullptr)
    aliased->clear();
  if (seen != nullptr)
    *seen = false;
  ListingPlace place = listingPlace(pattern);
  switch (place.state) {
    case ListingPlace::State::kReady:
      break;
    case ListingPlace::State::kNothing:
      return {};
    case ListingPlace::State::kNoDrive: {
      // The drive's own failure ends the run.
      DosResult<HostPath> drive = hostPath(pattern.substr(0, directoryPartOf(pattern)));
      if (!drive)
        return unexpected(std::move(drive).error());
      return unexpected(DosError(IoError{IoStatus::kFailed, std::nullopt}));
    }
    case ListingPlace::State::kUnknown:
      // What the host refused on the way is the reason.
      return unexpected(DosError(IoError{IoStatus::kFailed, std::move(place.refusal)}));
  }
  DosListing listing = listPlace(host_, place, filter);
  if (seen != nullptr)
    *seen = listing.seen;
  if (aliased != nullptr)
    *aliased = std::move(listing.aliased);
  entries = std::move(listing.entries);
  if (listing.status != IoStatus::kOk)
    return unexpected(DosError(IoError{listing.status, std::move(listing.refusal)}));
  return {};
}

Outcome<std::int64_t> DosFiles::fileSize(std::string_view name) {
  DosResult<HostPath> path = hostPath(name);
  if (!path) {
    if (Outcome<> usable = setupOnly(std::move(path).error()); !usable)
      return unexpected(std::move(usable).error());
    return -1;
  }
  return sizeAt(*path);
}

std::int64_t DosFiles::fileSize(const BoardFile& file) { return sizeAt(file.path); }

std::int64_t DosFiles::sizeAt(const HostPath& path) {
  if (hostLastComponent(style_, path.text()).starts_with('.'))
    return -1;
  FileInfo info = host_.stat(path);
  if (info.kind != EntryKind::kFile || info.hidden)
    return -1;
  return static_cast<std::int64_t>(info.size);
}

IoResult<std::unique_ptr<ByteSource>> DosFiles::openRead(const HostPath& path) {
  return host_.openRead(path);
}

std::optional<HostPath> DosFiles::locate(std::string_view name) {
  // A wildcard is never found; a NUL byte names no host file.
  if (name.find_first_of(std::string_view("*?\0", 3)) != std::string_view::npos)
    return std::nullopt;
  DosResult<HostPath> asWritten = resolve(name, true);
  if (asWritten && host_.exists(*asWritten))
    return HostPath(normalizeHostPath(style_, asWritten->text()));

  std::size_t split = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (isSeparator(name[i]) || name[i] == ':')
      split = i + 1;
  }
  std::string_view component = name.substr(split);
  if (component.empty() || component == "." || component == "..")
    return std::nullopt;
  std::optional<std::string> pathVariable = host_.environment("PATH");
  if (!pathVariable)
    return std::nullopt;  // Without PATH there is nowhere else to look.
  const std::string& searchPath = *pathVariable;
  std::size_t i = 0;
  for (;;) {
    std::size_t end = searchPath.find(style_.listSeparator, i);
    if (end == std::string::npos)
      end = searchPath.size();
    std::string entry = searchPath.substr(i, end - i);
    HostPath directory(
        normalizeHostPath(style_, !hostRoot(style_, entry).empty()
                                      ? entry
                                      : joinHostPath(style_, currentDirectory_.text(), entry)));
    // A PATH directory that cannot be listed is searched for the name as written only.
    std::string matched;
    (void)matchComponent(directory, component, matched);
    HostPath candidate(joinHostPath(style_, directory.text(), matched));
    if (host_.exists(candidate))
      return candidate;
    if (end == searchPath.size())
      return std::nullopt;
    i = end + 1;
  }
}

Outcome<LockResult> DosFiles::lock(const BoardFile& file, ByteSource& source) {
  if (file.target.text().empty())
    return LockResult::kUnsupported;
  return host_.lockFile(file.target, source);
}

Outcome<> DosFiles::requireOwnPlace(const HostPath& path) {
  if (std::optional<AccessListVerdict> verdict = host_.judgeAccessList(path)) {
    if (!verdict->othersCanWrite)
      return {};
    std::string message = othersCanWriteMessage(path.text());
    if (verdict->elevated)
      message += kNotAsAdministratorMessage;
    return fail(std::move(message), kStatusCannotOpen);
  }
  std::optional<std::uint32_t> account = host_.account();
  if (!account)
    return {};
  FileInfo info = host_.stat(path);
  if (info.kind == EntryKind::kMissing)
    return {};
  if (Stranger stranger = strangerTo(info, *account); stranger != Stranger::kNone)
    return refusePlace(stranger, path, *account);
  if (*account != kRoot)
    return {};
  // As root, whoever controls a directory above the place can rename the place away and put
  // another in its place: each is judged, up to the root, the first that fails named. A
  // file's own directory comes first.
  HostPath start = path;
  std::vector<FileInfo> above;
  if (info.kind != EntryKind::kDirectory) {
    start = HostPath(hostParent(style_, path.text()));
    above.push_back(host_.stat(start));
  }
  std::vector<FileInfo> higher = host_.directoriesAbove(start);
  above.insert(above.end(), higher.begin(), higher.end());
  std::string named = host_.realPath(start).value_or(start).text();
  if (info.kind == EntryKind::kDirectory)
    named = hostParent(style_, named);
  for (const FileInfo& directory : above) {
    if (Stranger stranger = strangerAbove(directory); stranger != Stranger::kNone)
      return refusePlace(stranger, HostPath(named), kRoot);
    named = hostParent(style_, named);
  }
  return {};
}

Outcome<> DosFiles::holdOwnDirectory(const HostPath& directory) {
  // Held from its judgement on: a directory renamed or replaced above it later changes
  // nothing that the run writes or where it writes it. One that cannot be opened is judged
  // as it is, and the run goes on by its name.
  (void)host_.holdDirectory(directory);
  return requireOwnPlace(directory);
}

Outcome<> DosFiles::holdCurrentDirectory() {
  (void)host_.holdCurrentDirectory(currentDirectory_);
  return requireOwnPlace(currentDirectory_);
}

Outcome<OpenedBoardFile> DosFiles::openBoardFile(std::string_view name) {
  // The name is resolved here once; everything that follows reaches the file by the host
  // paths found now.
  DosResult<HostPath> path = hostPath(name);
  if (!path) {
    DosError error = std::move(path).error();
    if (!error.setup)
      error = DosError(IoError{IoStatus::kNotFound, std::move(error.refusal)});
    return failOn(error, couldNotOpenFileMessage(name));
  }
  // Of two host files that answer to the name, the board opens whichever the host lists
  // first: pruning either could leave the board's own file as it was.
  if (Outcome<> one = requireOneFile(name, *path); !one)
    return unexpected(std::move(one).error());
  DosResult<std::unique_ptr<ByteSource>> opened = openResolved(*path);
  if (!opened)
    return failOn(opened.error(), couldNotOpenFileMessage(name));
  OpenedBoardFile board;
  board.source = std::move(*opened);
  board.file.name = std::string(name);
  board.file.identity = board.source->describe();
  std::optional<HostPath> target = host_.realPath(*path);
  // Its backup and its replacement are made beside it: only the board's own users may
  // change what is there.
  if (Outcome<> own = requireOwnDirectories(*path, target); !own)
    return unexpected(std::move(own).error());
  if (Outcome<> kept = requireOwnerOrGroup(*path, target, board.file.identity); !kept)
    return unexpected(std::move(kept).error());
  board.file.directory = HostPath(hostParent(style_, (target ? *target : *path).text()));
  board.file.target = target.value_or(HostPath());
  board.file.path = std::move(*path);
  return board;
}

Outcome<> DosFiles::requireOwnDirectories(const HostPath& path,
                                          const std::optional<HostPath>& target) {
  HostPath directory(hostParent(style_, path.text()));
  if (Outcome<> held = holdOwnDirectory(directory); !held)
    return held;
  // The file a link leads to is the one replaced, in its own directory.
  if (target) {
    HostPath targetDirectory(hostParent(style_, target->text()));
    if (targetDirectory != directory)
      return holdOwnDirectory(targetDirectory);
  }
  return {};
}

Outcome<> DosFiles::requireOneFile(std::string_view name, const HostPath& path) {
  // A directory that cannot be read is left to the open that follows, which says why the
  // file cannot be had.
  IoResult<std::vector<HostEntry>> entries =
      host_.listDirectory(HostPath(hostParent(style_, path.text())));
  if (!entries)
    return {};
  std::string_view last = hostLastComponent(style_, path.text());
  std::vector<std::string> answering;
  for (const HostEntry& entry : *entries) {
    if (equalsIgnoringCase(entry.name, last))
      answering.push_back(entry.name);
  }
  if (answering.size() < 2)
    return {};
  std::sort(answering.begin(), answering.end());
  return fail(twoFilesAnswerMessage(name, answering), kStatusCannotOpen);
}

Outcome<> DosFiles::requireOwnerOrGroup(const HostPath& path, const std::optional<HostPath>& target,
                                        const FileInfo& read) {
  std::optional<std::uint32_t> account = host_.account();
  if (!account || *account == kRoot || *account == read.owner)
    return {};
  // Another member of the board's group gives the new file its own owner: the file's group
  // must then be able to write it, or the board could no longer append to its own list. A
  // file that every user may write stays so under any owner.
  if ((read.mode & kWritableByAll) != 0 ||
      ((read.mode & kWritableByGroup) != 0 && host_.memberOf(read.group)))
    return {};
  // The file the name leads to is named, else the name's own host path.
  return fail(onlyOwnerMessage(target ? target->text() : path.text()), kStatusCannotOpen);
}

Outcome<std::optional<DirectoryIdentity>> DosFiles::directoryIdentity(std::string_view name) {
  DosResult<HostPath> path = hostPath(name);
  if (!path) {
    if (Outcome<> usable = setupOnly(std::move(path).error()); !usable)
      return unexpected(std::move(usable).error());
    return std::optional<DirectoryIdentity>();
  }
  FileInfo info = host_.stat(*path);
  if (info.kind != EntryKind::kDirectory)
    return std::optional<DirectoryIdentity>();
  return std::optional<DirectoryIdentity>(DirectoryIdentity{info.device, info.inode});
}

DosResult<std::unique_ptr<ByteSink>> DosFiles::openAppend(const BoardFile& file,
                                                          const FileInfo& expected) {
  if (file.target.text().empty())
    return unexpected(DosError(IoError{IoStatus::kFailed, std::nullopt}));
  IoResult<std::unique_ptr<ByteSink>> sink = host_.openAppend(file.target);
  if (!sink)
    return unexpected(DosError(IoError{IoStatus::kFailed, std::move(sink).error().refusal}));
  // Some other file took the name: nothing is written to it.
  if (!(*sink)->describe().sameFile(expected))
    return unexpected(DosError(IoError{IoStatus::kFailed, std::nullopt}));
  return std::move(*sink);
}

}  // namespace siftlist
