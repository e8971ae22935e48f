// An in-memory host for unit tests.
#include "fake_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/ascii_case.h"

namespace siftlist {
namespace {

// Splits at slashes and rebuilds the path, so "/a//b/../c/" becomes "/a/c". A ".." at the root is
// dropped instead of climbing above it. The result starts with a slash and ends with one only when
// it is "/" itself, the form in which nodes_ is keyed.
std::string normalize(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  // The bound includes path.size() so that the last part is taken too; the step to end + 1 then
  // ends the loop.
  while (i <= path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string::npos)
      end = path.size();
    std::string part = path.substr(i, end - i);
    if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  std::string result;
  for (const std::string& part : parts)
    result += "/" + part;
  return result.empty() ? "/" : result;
}

// Expects a normalized path. The root is its own parent, so a walk upwards must test for "/" to
// stop.
std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// An open file for reading. It shares the Data with the node, so the bytes stay readable after the
// name is renamed, replaced or removed. It holds the host by reference and must not outlive it.
// path_ is the spelling given at the open, and log lines and planned failures go by that spelling.
class FakeHost::Source : public ByteSource {
 public:
  Source(FakeHost& host, std::string path, std::shared_ptr<Data> data)
      : host_(host), path_(std::move(path)), data_(std::move(data)) {}
  IoResult<std::size_t> read(char* buffer, std::size_t capacity) override {
    noteReadBack();
    if (std::optional<IoError> failure = host_.failing("read", path_, IoStatus::kFailed))
      return unexpected(std::move(*failure));
    const std::string& content = data_->content;
    // The inner min keeps the subtraction from wrapping after a seek past the end: at position 10
    // in 4 bytes, got is 4 - 4 = 0, which reads as the end of the file.
    std::size_t got = std::min(capacity, content.size() - std::min(position_, content.size()));
    if (got > 0)
      std::copy_n(content.data() + position_, got, buffer);
    position_ += got;
    return got;
  }
  // Leaves position_ alone, so calls to this may be mixed with read. An offset at or past the end
  // gives 0 bytes, not an error.
  IoResult<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t capacity) override {
    noteReadBack();
    if (std::optional<IoError> failure = host_.failing("read", path_, IoStatus::kFailed))
      return unexpected(std::move(*failure));
    const std::string& content = data_->content;
    std::size_t got = 0;
    if (offset < content.size()) {
      got = std::min<std::size_t>(capacity, content.size() - offset);
      std::memcpy(buffer, content.data() + offset, got);
    }
    return got;
  }
  // Takes any offset, even past the end; read clamps it later.
  IoResult<> seek(std::uint64_t offset) override {
    position_ = offset;
    return {};
  }
  FileInfo describe() override {
    // A stand-alone node around the shared data lets the host describe the open file itself,
    // whatever its name now leads to. The node's own device is not used, since describe prefers
    // the one in the data.
    Node node{NodeKind::kFile, "", data_->inode, data_};
    return host_.describe(node);
  }
  LockResult lockExclusive() override { return host_.lock(path_); }
  WriterState writers() override {
    return host_.writerCheck ? host_.writerCheck(path_) : WriterState::kNone;
  }
  // Succeeds only when the host supports the hold and writers() reports none. A known writer gives
  // kBusy, while an unknown state counts as unsupported, so the caller cannot take it for a hold.
  LockResult holdOutWriters() override {
    if (!host_.writerHold)
      return LockResult::kUnsupported;
    switch (writers()) {
      case WriterState::kNone:
        host_.operations.push_back("hold out writers " + path_);
        return LockResult::kLocked;
      case WriterState::kWriting:
        return LockResult::kBusy;
      case WriterState::kUnknown:
        break;
    }
    return LockResult::kUnsupported;
  }
  bool writerWaiting() override { return host_.writerWaits && host_.writerWaits(path_); }
  void admitWriters() override { host_.operations.push_back("admit writers " + path_); }
  // A file read back through the sink that wrote it is logged at its first read, as an
  // open by name is logged at the open.
  void noteReadBack() {
    // The exchange empties the field as it is logged, so later reads through this source add no
    // second entry.
    if (!readBackOf.empty())
      host_.operations.push_back("read back " + std::exchange(readBackOf, std::string()));
  }
  // Set by Sink::readBack. It stays empty for a source from openRead, whose open is already in the
  // log.
  std::string readBackOf;
  // An empty optional means that the host cannot link an open file at all; a link that was tried
  // and failed comes back as an error inside the optional.
  std::optional<IoResult<>> linkAs(const HostPath& created) override {
    if (!host_.linksOpenFiles)
      return std::nullopt;
    host_.operations.push_back("link open " + path_ + " " + created.text());
    return linkOpen(created);
  }
  // Works from the open data and not from path_, so the link can be made even when the file's
  // first name is gone.
  IoResult<> linkOpen(const HostPath& created) {
    if (std::optional<IoError> failure = host_.failing("link", created.text(), IoStatus::kFailed))
      return unexpected(std::move(*failure));
    // The last component is not followed: a link already standing under the new name counts as an
    // existing entry.
    std::string target = host_.resolve(created.text(), false);
    if (host_.nodes_.count(target) != 0)
      return refuse(created.text(), "File exists", IoStatus::kFailed);
    // The planned "exdev" failure is keyed by the path of the open file, not by the new name. A
    // test can thus force the cross-device case without setting up mounts.
    if (data_->device != host_.deviceFor(target) ||
        host_.failing("exdev", path_, IoStatus::kCrossDevice))
      return refuse(created.text(), "Invalid cross-device link", IoStatus::kCrossDevice);
    // The new name shares both inode and data, so bytes written through one name show under the
    // other.
    host_.nodes_[target] = Node{NodeKind::kFile, "", data_->inode, data_, data_->device};
    return {};
  }

 private:
  FakeHost& host_;
  std::string path_;
  std::shared_ptr<Data> data_;
  std::size_t position_ = 0;
};

// An open file for writing, which only ever appends. Like Source, it shares the node's Data and
// borrows the host.
class FakeHost::Sink : public ByteSink {
 public:
  Sink(FakeHost& host, std::string path, std::shared_ptr<Data> data)
      : host_(host), path_(std::move(path)), data_(std::move(data)) {}
  IoResult<> write(const char* bytes, std::size_t count) override {
    // Tested before anything is appended, so a planned write failure leaves the content and its
    // time as they were.
    if (std::optional<IoError> failure = host_.failing("write", path_, IoStatus::kFailed))
      return unexpected(std::move(*failure));
    // A work thread may be listing the directory, and sizing this file, meanwhile.
    std::lock_guard<std::mutex> lock(host_.mutex_);
    data_->content.append(bytes, count);
    // Writes made at the same clock value get the same time; the clock has to move, as
    // sleepMilliseconds moves it, for a change to show.
    data_->modified = host_.preciseClock;
    return {};
  }
  // The bytes are in the shared data as soon as write returns, so this serves only to let a
  // planned failure surface.
  IoResult<> sync() override {
    if (std::optional<IoError> failure = host_.failing("sync", path_, IoStatus::kFailed))
      return unexpected(std::move(*failure));
    return {};
  }
  IoResult<> close() override {
    // Logged before the failure test, so a close that fails is in the log as well.
    host_.operations.push_back("close " + path_);
    if (std::optional<IoError> failure = host_.failing("close", path_, IoStatus::kFailed))
      return unexpected(std::move(*failure));
    return {};
  }
  FileInfo describe() override {
    Node node{NodeKind::kFile, "", data_->inode, data_};
    return host_.describe(node);
  }
  // Without an exclusiveCheck the hold is granted. Only a granted hold is logged, so the log does
  // not show refused tries.
  LockResult holdExclusive() override {
    LockResult result = host_.exclusiveCheck ? host_.exclusiveCheck(path_) : LockResult::kLocked;
    if (result == LockResult::kLocked)
      host_.operations.push_back("hold " + path_);
    return result;
  }
  void releaseExclusive() override { host_.operations.push_back("release " + path_); }
  // The source reads the same Data, not a copy, so it also sees bytes this sink appends later.
  std::unique_ptr<ByteSource> readBack() override {
    auto source = std::make_unique<Source>(host_, path_, data_);
    source->readBackOf = path_;
    return source;
  }
  IoResult<> setAccess(std::uint32_t owner, std::uint32_t group, std::uint32_t mode) override {
    // With runAs 1000, a request for owner 0 is answered with kDenied, yet the file has changed by
    // then: the owner is 1000, the group is taken only if the run belongs to it, and a mode of
    // 04755 is cut to 0755. A caller must not read the error as "nothing happened".
    if (!host_.windows && host_.runAs != 0 && owner != host_.runAs) {
      // As a POSIX host: the file stays the run's own, in one of its groups at most.
      data_->owner = host_.runAs;
      if (host_.memberOf(group))
        data_->group = group;
      data_->mode = mode & 0777u;
      return ioFailure(IoStatus::kDenied);
    }
    data_->owner = owner;
    data_->group = group;
    data_->mode = mode;
    return {};
  }

 private:
  FakeHost& host_;
  std::string path_;
  std::shared_ptr<Data> data_;
};

// The root must be there from the start: addDirectory stops its climb at "/" and does not look
// after it, and createNew needs a parent node.
FakeHost::FakeHost() { nodes_["/"] = Node{NodeKind::kDirectory, "", nextInode_++, nullptr}; }

// Turns a path as given into the key form used by nodes_, without looking up links or letter case.
// A relative path is taken from cwd.
std::string FakeHost::absolute(const std::string& given) const {
  // A host's calls take a path as a C string: it ends at its first NUL byte.
  std::string path = given.substr(0, given.find('\0'));
  if (!windows)
    return normalize(!path.empty() && path[0] == '/' ? path : cwd + "/" + path);
  // The drive becomes an ordinary first component: "C:\dir\a" is stored as "/C:/dir/a", so the
  // rest of the class can split at slashes on both kinds of host.
  auto stored = [](std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text.size() >= 2 && text[1] == ':' ? "/" + text : text;
  };
  std::string full = stored(path);
  return normalize(!full.empty() && full[0] == '/' ? full : stored(cwd) + "/" + full);
}

// Finds the stored spelling of one component. An exact match wins, then a sibling equal but for
// case or known by that short name. With no match the candidate comes back unchanged, so a new
// file keeps the spelling it was asked for. The parent must be matched already, as resolve does
// from left to right.
std::string FakeHost::windowsMatch(const std::string& candidate) const {
  if (nodes_.count(candidate) != 0)
    return candidate;
  std::string parent = parentOf(candidate);
  std::string prefix = parent == "/" ? "/" : parent + "/";
  std::string name = candidate.substr(prefix.size());
  for (const auto& entry : nodes_) {
    const std::string& path = entry.first;
    // Keeps direct children only: the entry must be longer than the prefix, start with it and have
    // no further slash.
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0 ||
        path.find('/', prefix.size()) != std::string::npos)
      continue;
    auto alias = shortNames_.find(path);
    if (equalsIgnoringCase(path.substr(prefix.size()), name) ||
        (alias != shortNames_.end() && equalsIgnoringCase(alias->second, name)))
      return path;
  }
  return candidate;
}

// The way back from the stored form: "/C:/a/b" gives "C:\a\b".
std::string FakeHost::windowsForm(const std::string& stored) const {
  std::string text = stored.size() >= 3 && stored[2] == ':' ? stored.substr(1) : stored;
  // A bare "C:" would mean the current directory on that drive, so the root gets its slash: "/C:"
  // ends up as "C:\".
  if (text.size() == 2 && text[1] == ':')
    text += '/';
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// The key is not matched for case or links, so the path must be spelled as the entry is stored, or
// lookups miss the alias.
void FakeHost::setShortName(const std::string& path, const std::string& alias) {
  shortNames_[absolute(path)] = alias;
}

void FakeHost::setAttributes(const std::string& path, std::uint8_t attributes) {
  attributes_[absolute(path)] = attributes;
}

std::optional<HostPath> FakeHost::driveRoot(char letter) {
  if (!windows || drives.count(letter) == 0)
    return std::nullopt;
  return HostPath(std::string(1, letter) + ":\\");
}

// Walks the path from the left. At a link it puts the target in place of the part walked so far
// and starts again, since the target may hold links too. With followLast false a link in the last
// place stays, for calls that act on the name itself. Components that do not exist are kept, so a
// path yet to be created resolves as well.
std::string FakeHost::resolve(const std::string& path, bool followLast) const {
  std::string pending = absolute(path);
  // Without links every path is its own: no component need be looked up, however deep.
  if (!windows && !hasLinks_)
    return pending;
  // The limit ends a circle of links such as a to b to a. The path is then returned unresolved,
  // and callers may find a link under it.
  for (int hops = 0; hops < 40; ++hops) {
    std::string done;
    bool changed = false;
    std::size_t i = 1;
    while (i <= pending.size()) {
      std::size_t end = pending.find('/', i);
      if (end == std::string::npos)
        end = pending.size();
      std::string candidate = done + "/" + pending.substr(i, end - i);
      if (windows)
        candidate = windowsMatch(candidate);
      auto it = nodes_.find(candidate);
      bool last = end == pending.size();
      if (it != nodes_.end() && it->second.kind == NodeKind::kLink && (!last || followLast)) {
        const std::string& link = it->second.target;
        // A relative target starts at the directory holding the link: for "/a/l/c" with l leading
        // to "../b", done is "/a", the target is "/a/../b", and pending becomes "/b/c".
        std::string target = link[0] == '/' ? link : (done.empty() ? "" : done) + "/" + link;
        pending = normalize(target + pending.substr(end));
        changed = true;
        break;
      }
      done = candidate;
      i = end + 1;
    }
    if (!changed)
      return done.empty() ? "/" : done;
  }
  return pending;
}

// Null when nothing is stored under the resolved path. The pointer leads into nodes_ and is good
// only until that entry is erased.
FakeHost::Node* FakeHost::find(const std::string& path, bool followLast) {
  auto it = nodes_.find(resolve(path, followLast));
  return it == nodes_.end() ? nullptr : &it->second;
}

// Tells why a lookup failed by testing the directories above the path, shortest first. With a file
// at "/a/f", the path "/a/f/x" gives "Not a directory"; a gap found first gives the other reason.
const char* FakeHost::missingReason(const std::string& path) {
  std::string full = absolute(path);
  for (std::size_t slash = full.find('/', 1); slash != std::string::npos;
       slash = full.find('/', slash + 1)) {
    Node* node = find(full.substr(0, slash), true);
    if (node == nullptr)
      break;
    if (node->kind != NodeKind::kDirectory)
      return "Not a directory";
  }
  return "No such file or directory";
}

// Looks up a failure planned by the test under operation and path, as in "read /a". The path must
// be spelled as the caller passes it. The entry is not used up, so each later call fails too until
// the test takes it out. A non-empty refused is named in the error in place of path.
std::optional<IoError> FakeHost::failing(const std::string& operation, const std::string& path,
                                         IoStatus status, const std::string& refused) const {
  std::string key = operation + " " + path;
  if (failures.count(key) == 0)
    return std::nullopt;
  auto reason = reasons.find(key);
  return IoError{status,
                 HostRefusal{HostPath(refused.empty() ? path : refused),
                             reason != reasons.end() ? reason->second : "Input/output error"}};
}

unexpected<IoError> FakeHost::refuse(const std::string& path, const char* reason, IoStatus status) {
  return unexpected(IoError{status, HostRefusal{HostPath(path), reason}});
}

// Lines count from 1, so a position of 0 places nothing, and at wins when both positions agree.
// Three lines with name "X" at 2 and at2 0 give "LINE", "X", "LINE", each ended by CR LF.
std::string boardFileLines(int count, int at, const std::string& name, int at2,
                           const std::string& name2) {
  std::string text;
  for (int line = 1; line <= count; ++line)
    text += (line == at ? name : line == at2 ? name2 : std::string("LINE")) + "\r\n";
  return text;
}

// Looks at the direct parent only; a read-only directory further up does not count. The path must
// be resolved already.
bool FakeHost::inReadOnlyDirectory(const std::string& full) const {
  return readOnlyDirectories.count(parentOf(full)) != 0;
}

// Tests the directory itself, through links, and not its parent. It does not check that the
// directory exists.
IoResult<> FakeHost::mayCreateIn(const HostPath& directory) {
  if (readOnlyDirectories.count(resolve(directory.text(), true)) == 0)
    return {};
  return refuse(directory.text(), "Permission denied", IoStatus::kDenied);
}

// The longest mount holding the path decides: with "/m" as 2 and "/m/n" as 3, "/m/n/f" is on 3 and
// "/m/f" on 2. The slash test keeps "/m2/f" out of "/m", so it stays on the default device 1.
std::uint64_t FakeHost::deviceFor(const std::string& path) const {
  std::uint64_t device = 1;
  std::size_t longest = 0;
  for (const auto& [directory, number] : mounts) {
    bool within = path == directory || (path.size() > directory.size() &&
                                        path.compare(0, directory.size(), directory) == 0 &&
                                        path[directory.size()] == '/');
    if (within && directory.size() >= longest) {
      longest = directory.size();
      device = number;
    }
  }
  return device;
}

// A file's size, access and time come from its shared data, so its hard links all describe alike;
// a directory carries its own in the node. Anything else has no data and must not reach the file
// branch.
FileInfo FakeHost::describe(const Node& node) const {
  FileInfo info;
  info.device = node.data ? node.data->device : node.device;
  info.inode = node.inode;
  switch (node.kind) {
    case NodeKind::kFile:
      info.kind = EntryKind::kFile;
      info.size = node.data->content.size();
      info.mode = node.data->mode;
      info.owner = node.data->owner;
      info.group = node.data->group;
      info.modified = node.data->modified;
      break;
    case NodeKind::kDirectory:
      info.kind = EntryKind::kDirectory;
      info.mode = node.mode;
      info.owner = node.owner;
      info.group = node.group;
      break;
    default:
      info.kind = EntryKind::kOther;
      info.mode = 0777;
      break;
  }
  return info;
}

// Keyed by the resolved path, so two spellings of one file meet the same entry in lockedElsewhere.
// The host's own locks are only recorded: a second lock of one path succeeds.
LockResult FakeHost::lock(const std::string& path) {
  if (!locksSupported)
    return LockResult::kUnsupported;
  std::string full = resolve(path, true);
  if (lockedElsewhere.count(full) != 0)
    return LockResult::kBusy;
  locks.push_back(full);
  return LockResult::kLocked;
}

void FakeHost::addDirectory(const std::string& path) {
  std::string full = absolute(path);
  // Ends the recursion, since the parent of "/" is "/" again.
  if (full != "/")
    addDirectory(parentOf(full));
  // An entry already there is left as it is, with its inode and access.
  if (nodes_.count(full) == 0)
    nodes_[full] = Node{NodeKind::kDirectory, "", nextInode_++, nullptr, deviceFor(full)};
}

// Makes the parents as needed. An entry under the name is replaced by one with a new inode and new
// data, so a source opened before goes on reading the old content.
void FakeHost::addFile(const std::string& path, const std::string& content) {
  std::string full = absolute(path);
  addDirectory(parentOf(full));
  std::uint64_t inode = nextInode_++;
  nodes_[full] =
      Node{NodeKind::kFile, "", inode, std::make_shared<Data>(Data{content, inode, 0644, 0, 0, 0})};
}

// The target is kept as given and looked at only when the link is followed, so it may name
// something that does not exist. Setting hasLinks_ ends the short cut in resolve, without which
// the link would go unseen.
void FakeHost::addLink(const std::string& path, const std::string& target) {
  std::string full = absolute(path);
  addDirectory(parentOf(full));
  nodes_[full] = Node{NodeKind::kLink, target, nextInode_++, nullptr};
  hasLinks_ = true;
}

// Does nothing when the existing path is missing.
void FakeHost::addHardLink(const std::string& path, const std::string& existing) {
  Node* node = find(existing, true);
  if (node == nullptr)
    return;
  std::string full = absolute(path);
  addDirectory(parentOf(full));
  // Copying the node shares its data and inode. The pointer is still good after addDirectory, as
  // inserting into the map does not move its entries.
  nodes_[full] = *node;
}

// Changes a file from outside the run: nothing is logged and no planned failure applies, but the
// modified time follows the clock.
void FakeHost::appendToFile(const std::string& path, const std::string& bytes) {
  Node* node = find(path, true);
  if (node != nullptr && node->kind == NodeKind::kFile) {
    node->data->content += bytes;
    node->data->modified = preciseClock;
  }
}

void FakeHost::addSpecial(const std::string& path) {
  std::string full = absolute(path);
  addDirectory(parentOf(full));
  nodes_[full] = Node{NodeKind::kSpecial, "", nextInode_++, nullptr};
}

// A file's access goes into the shared data and so holds for all its hard links, while a
// directory's goes into its node. Links are followed; missing and special entries are passed over.
void FakeHost::setAccess(const std::string& path, std::uint32_t mode, std::uint32_t owner,
                         std::uint32_t group) {
  Node* node = find(path, true);
  if (node != nullptr && node->kind == NodeKind::kFile) {
    node->data->mode = mode;
    node->data->owner = owner;
    node->data->group = group;
  } else if (node != nullptr && node->kind == NodeKind::kDirectory) {
    node->mode = mode;
    node->owner = owner;
    node->group = group;
  }
}

bool FakeHost::hasFile(const std::string& path) {
  Node* node = find(path, true);
  return node != nullptr && node->kind == NodeKind::kFile;
}

// Gives an empty string for a missing file as well as for an empty one; hasFile tells them apart.
std::string FakeHost::fileContent(const std::string& path) {
  Node* node = find(path, true);
  return node != nullptr && node->kind == NodeKind::kFile ? node->data->content : std::string();
}

// Links and special entries are listed too, in path order and in the stored form, "/C:/a" on
// Windows.
std::vector<std::string> FakeHost::filePaths() const {
  std::vector<std::string> paths;
  for (const auto& [path, node] : nodes_) {
    if (node.kind != NodeKind::kDirectory)
      paths.push_back(path);
  }
  return paths;
}

// Logged first, so refused opens show in the log. All the refusals here carry kNotFound, and only
// the reason text tells them apart. A planned "read" failure does not stop the open; it appears at
// the first read.
IoResult<std::unique_ptr<ByteSource>> FakeHost::openRead(const HostPath& hostPath) {
  const std::string& path = hostPath.text();
  operations.push_back("open " + path);
  Node* node = find(path, true);
  if (node == nullptr)
    return refuse(path, missingReason(path), IoStatus::kNotFound);
  if (node->kind == NodeKind::kDirectory)
    return refuse(path, "Is a directory", IoStatus::kNotFound);
  if (node->kind != NodeKind::kFile)
    return refuse(path, "No such device or address", IoStatus::kNotFound);
  // The source gets the path as given, not the resolved one, so that failure keys match what the
  // caller wrote.
  return std::unique_ptr<ByteSource>(std::make_unique<Source>(*this, path, node->data));
}

// Creates only what is not there, as an exclusive create does on a POSIX host. The order of the
// checks decides which refusal a test sees when several apply: planned failure, read-only
// directory, missing parent, existing name.
IoResult<std::unique_ptr<ByteSink>> FakeHost::createNew(const HostPath& hostPath) {
  const std::string& path = hostPath.text();
  operations.push_back("create " + path);
  if (std::optional<IoError> failure = failing("create", path, IoStatus::kDenied))
    return unexpected(std::move(*failure));
  // The last component is not followed, so a file is never created through a link.
  std::string full = resolve(path, false);
  if (inReadOnlyDirectory(full))
    return refuse(path, "Permission denied", IoStatus::kDenied);
  Node* parent = find(parentOf(full), true);
  if (parent == nullptr || parent->kind != NodeKind::kDirectory)
    return refuse(path, missingReason(path), IoStatus::kNotFound);
  if (nodes_.count(full) != 0)  // Any entry under the name, a link included.
    return refuse(path, "File exists", IoStatus::kFailed);
  std::uint64_t inode = nextInode_++;
  // The device is recorded in the data, where describe, renameFile and linkFile look for a file's
  // device.
  auto data = std::make_shared<Data>(
      Data{"", inode, 0600, windows ? 0 : runAs, 0, preciseClock, deviceFor(full)});
  nodes_[full] = Node{NodeKind::kFile, "", inode, data};
  return std::unique_ptr<ByteSink>(std::make_unique<Sink>(*this, path, data));
}

IoResult<std::unique_ptr<ByteSink>> FakeHost::openAppend(const HostPath& hostPath) {
  const std::string& path = hostPath.text();
  operations.push_back("append " + path);
  // Resolved without following the last component, so that a link is still there to be refused
  // below.
  auto it = nodes_.find(resolve(path, false));
  if (it == nodes_.end())
    return refuse(path, missingReason(path), IoStatus::kNotFound);
  // As a POSIX host opens a file to append: never through a link, and never a directory or
  // a special file.
  if (it->second.kind == NodeKind::kLink)
    return refuse(path, "Too many levels of symbolic links", IoStatus::kNotFound);
  if (it->second.kind == NodeKind::kDirectory)
    return refuse(path, "Is a directory", directoryRefused());
  if (it->second.kind != NodeKind::kFile)
    return refuse(path, "No such device or address", IoStatus::kFailed);
  return std::unique_ptr<ByteSink>(std::make_unique<Sink>(*this, path, it->second.data));
}

// The lock covers the listing only. listingDone runs after it is released, so the callback may
// write through a sink, which takes the same mutex, without a deadlock.
IoResult<std::vector<HostEntry>> FakeHost::listDirectory(const HostPath& hostPath) {
  IoResult<std::vector<HostEntry>> listed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listed = listLocked(hostPath);
  }
  if (listingDone)
    listingDone(hostPath.text());
  return listed;
}

// The caller must hold mutex_, because sizing the entries reads content that a sink may be
// appending to.
IoResult<std::vector<HostEntry>> FakeHost::listLocked(const HostPath& hostPath) {
  const std::string& path = hostPath.text();
  if (beyondReach(path))
    return refuse(path, "File name too long", IoStatus::kFailed);
  std::string full = resolve(path, true);
  Node* node = find(full, true);
  if (node == nullptr)
    return refuse(path, missingReason(path), IoStatus::kNotFound);
  if (node->kind != NodeKind::kDirectory)
    return refuse(path, "Not a directory", IoStatus::kNotFound);
  if (std::optional<IoError> failure = failing("list", path, IoStatus::kDenied))
    return unexpected(std::move(*failure));
  std::vector<HostEntry> entries;
  std::string prefix = full == "/" ? "/" : full + "/";
  // The entries below the directory come together in path order, each child's own entries
  // right after it and before any name that is greater ('0' follows '/'): those are passed
  // over at once, so a tree hundreds of levels deep lists as fast as a flat one.
  for (auto it = nodes_.lower_bound(prefix);
       it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
    const std::string& child = it->first;
    std::size_t slash = child.find('/', prefix.size());
    // The first test is true only when listing the root, whose own key "/" equals the prefix. The
    // second finds an entry below a child.
    if (child.size() == prefix.size() || slash != std::string::npos) {
      // Under the prefix "/a/", the key "/a/b/c" jumps to the first key not below "/a/b0", past
      // everything that starts with "/a/b/".
      it = slash == std::string::npos ? std::next(it)
                                      : nodes_.lower_bound(child.substr(0, slash) + '0');
      continue;
    }
    ++it;
    HostEntry entry;
    entry.name = child.substr(prefix.size());
    // A listing reads its entries from the open directory, however long their paths.
    entry.kind = statReached(child).kind;
    // Short names and attributes are filled in only for a Windows host. Attributes set by the test
    // win over the value derived from the kind.
    if (windows) {
      auto alias = shortNames_.find(child);
      auto bits = attributes_.find(child);
      entry.shortName = alias != shortNames_.end() ? alias->second : std::string();
      entry.attributes = bits != attributes_.end()             ? bits->second
                         : entry.kind == EntryKind::kDirectory ? std::uint8_t{16}
                                                               : std::uint8_t{0};
    }
    entries.push_back(entry);
  }
  // A real directory gives its entries in no useful order.
  std::reverse(entries.begin(), entries.end());
  return entries;
}

// A path over the length limit gives the same default result as a missing one.
FileInfo FakeHost::stat(const HostPath& hostPath) {
  if (beyondReach(hostPath.text()))
    return FileInfo{};
  return statReached(hostPath.text());
}

// The lookup without the length limit, which listLocked needs for deep entries. Links are
// followed, so a link still found here means that resolve gave up on a circle, and it counts as
// missing.
FileInfo FakeHost::statReached(const std::string& path) {
  Node* node = find(path, true);
  if (node == nullptr || node->kind == NodeKind::kLink)
    return FileInfo{};
  FileInfo info = describe(*node);
  auto bits = attributes_.find(resolve(path, true));
  // Either of the bits 2 and 4 makes the entry hidden: 18 does, 16 alone does not.
  info.hidden = bits != attributes_.end() && (bits->second & 6) != 0;
  return info;
}

// Describes the entry itself, so a link is reported as kOther and not as what it leads to. The
// hidden flag is not filled in here.
FileInfo FakeHost::entryInfo(const HostPath& hostPath) {
  const std::string& path = hostPath.text();
  Node* node = beyondReach(path) ? nullptr : find(path, false);
  return node == nullptr ? FileInfo{} : describe(*node);
}

// A link counts as existing even when its target does not.
bool FakeHost::exists(const HostPath& path) {
  return !beyondReach(path.text()) && find(path.text(), false) != nullptr;
}

// A limit of 0 means none. The length is that of the path as given, and a path exactly at the
// limit still passes.
bool FakeHost::beyondReach(const std::string& path) const {
  return longestPath != 0 && path.size() > longestPath;
}

IoResult<> FakeHost::holdDirectory(const HostPath& path) {
  held.push_back(path.text());
  return {};
}

// Nearest first, without the directory itself: "/a/b" gives "/a" and then "/", and the root gives
// nothing. Links are resolved first, so these are the real parents. The result is also empty on
// Windows and for a missing directory.
std::vector<FileInfo> FakeHost::directoriesAbove(const HostPath& directory) {
  std::vector<FileInfo> above;
  if (windows || find(directory.text(), true) == nullptr)
    return above;
  for (std::string path = resolve(directory.text(), true); path != "/";) {
    path = parentOf(path);
    above.push_back(stat(HostPath(path)));
  }
  return above;
}

// On Windows the result has the stored letter case and backslashes, whatever the caller typed.
std::optional<HostPath> FakeHost::realPath(const HostPath& hostPath) {
  const std::string& path = hostPath.text();
  if (find(path, true) == nullptr)
    return std::nullopt;
  return HostPath(windows ? windowsForm(resolve(path, true)) : resolve(path, true));
}

// A link is renamed itself, not its target. The refusals name the destination, even when it is the
// source that is missing.
IoResult<> FakeHost::renameFile(const HostPath& fromPath, const HostPath& toPath) {
  const std::string& from = fromPath.text();
  const std::string& to = toPath.text();
  operations.push_back("rename " + from + " " + to);
  // Keyed by the source path, while the error names the destination.
  if (std::optional<IoError> failure = failing("rename", from, IoStatus::kFailed, to))
    return unexpected(std::move(*failure));
  std::string source = resolve(from, false);
  auto it = nodes_.find(source);
  if (it == nodes_.end())
    return refuse(to, "No such file or directory", IoStatus::kNotFound);
  std::string target = resolve(to, false);
  if (inReadOnlyDirectory(source) || inReadOnlyDirectory(target))
    return refuse(to, "Permission denied", IoStatus::kDenied);
  auto existing = nodes_.find(target);
  if (existing != nodes_.end() && existing->second.kind == NodeKind::kDirectory)
    return refuse(to, "Is a directory", directoryRefused());
  // Must come before the move, which would otherwise drop one of the two names. It also covers
  // renaming a path to itself.
  if (existing != nodes_.end() && existing->second.inode == it->second.inode)
    return {};  // Two names of one file: nothing moves.
  if (describe(it->second).device != deviceFor(target) ||
      failing("exdev", from, IoStatus::kCrossDevice))
    return refuse(to, "Invalid cross-device link", IoStatus::kCrossDevice);  // Or two mounts.
  // Copied first because the erase destroys the node. An existing file at the target is then
  // replaced, though sources open on it keep its data.
  Node node = it->second;
  nodes_.erase(it);
  nodes_[target] = node;
  return {};
}

// Follows a link at the existing path but not at the new name, where any entry is a refusal. A
// cross-device link has a status of its own, so a caller can tell it from the other failures.
IoResult<> FakeHost::linkFile(const HostPath& existingPath, const HostPath& createdPath) {
  const std::string& existing = existingPath.text();
  const std::string& created = createdPath.text();
  operations.push_back("link " + existing + " " + created);
  if (std::optional<IoError> failure = failing("link", created, IoStatus::kFailed))
    return unexpected(std::move(*failure));
  Node* node = find(existing, true);
  std::string target = resolve(created, false);
  if (node == nullptr)
    return refuse(created, "No such file or directory", IoStatus::kFailed);
  if (nodes_.count(target) != 0)
    return refuse(created, "File exists", IoStatus::kFailed);
  if (inReadOnlyDirectory(target))
    return refuse(created, "Permission denied", IoStatus::kFailed);
  if (node->kind != NodeKind::kFile)
    return refuse(created, "Operation not permitted", IoStatus::kFailed);
  if (node->data->device != deviceFor(target))
    return refuse(created, "Invalid cross-device link", IoStatus::kCrossDevice);
  nodes_[target] = *node;
  return {};
}

// Removing what is not there succeeds. A link is removed itself, and a file's data lives on while
// another name or an open source or sink holds it.
IoResult<> FakeHost::removeFile(const HostPath& hostPath) {
  const std::string& path = hostPath.text();
  operations.push_back("remove " + path);
  if (std::optional<IoError> failure = failing("remove", path, IoStatus::kFailed))
    return unexpected(std::move(*failure));
  auto it = nodes_.find(resolve(path, false));
  if (it == nodes_.end())
    return {};
  if (inReadOnlyDirectory(it->first))
    return refuse(path, "Permission denied", IoStatus::kDenied);
  if (it->second.kind == NodeKind::kDirectory)
    return refuse(path, "Is a directory", directoryRefused());
  nodes_.erase(it);
  return {};
}

LockResult FakeHost::lockDirectory(const HostPath& path) { return lock(path.text()); }

// The lock goes through the open source, and so by the path that source was opened under; the path
// passed here has no say.
LockResult FakeHost::lockFile(const HostPath& /*path*/, ByteSource& source) {
  return source.lockExclusive();
}

bool FakeHost::memberOf(std::uint32_t group) { return !windows && groups.count(group) != 0; }

// Windows has no numeric account, so the empty result must be kept apart from account 0.
std::optional<std::uint32_t> FakeHost::account() {
  return windows ? std::nullopt : std::optional<std::uint32_t>(runAs);
}

// Returns at once: it records the wait and moves the clock on, 250 ms by 250000000. The cast comes
// before the product, which would overflow a 32-bit int from 2148 ms on.
void FakeHost::sleepMilliseconds(int milliseconds) {
  sleeps.push_back(milliseconds);
  preciseClock += static_cast<std::int64_t>(milliseconds) * 1000000;
}

IoResult<> FakeHost::syncDirectory(const HostPath&) { return {}; }

// A variable set to an empty string is returned as such and differs from one that is not set.
std::optional<std::string> FakeHost::environment(const std::string& name) {
  auto it = env.find(name);
  if (it == env.end())
    return std::nullopt;
  return it->second;
}

CalendarDate FakeHost::localDate(std::int64_t seconds) {
  // The civil date of a UTC instant, from days since 1970-01-01.
  std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  // Counts from 0000-03-01 instead. With years starting in March the leap day comes last and does
  // not shift the months before it.
  days += 719468;
  // An era is 400 years or 146097 days. Taking off 146096 first makes the division round down for
  // negative days.
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  auto dayOfEra = static_cast<std::int64_t>(days - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 gives a year from 0 to 399.
  std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March as 0. Second 0 gives day 135080 of era 4, year 369, day 306 and month
  // index 10, which is January 1.
  std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  CalendarDate date;
  date.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  date.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  // January and February belong to the March year before, so they add one: 369 + 1600 + 1 = 1970.
  date.year = static_cast<int>(yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

void FakeHost::write(Stream stream, std::string_view bytes) {
  (stream == Stream::kOut ? out : err).append(bytes);
}

void FakeHost::exit(int /*status*/) {
  // Only the program's entry point ends the process; a test sees a run's status as the value
  // the run hands back, so no test comes here.
  std::abort();
}

// Turns "C=/x;D=/y" into one environment variable for each drive. Each mapping must have an equals
// sign; a later mapping of the same drive replaces the earlier one.
void mapDrives(FakeHost& host, std::string_view drives) {
  while (!drives.empty()) {
    std::size_t end = drives.find(';');
    std::string_view mapping = drives.substr(0, end);
    std::size_t equals = mapping.find('=');
    host.env["SIFTLIST_DRIVE_" + std::string(mapping.substr(0, equals))] =
        std::string(mapping.substr(equals + 1));
    // The last mapping has no semicolon. npos + 1 would wrap to 0 and bring the same text back
    // forever, so that case ends the loop with an empty view.
    drives = end == std::string_view::npos ? std::string_view() : drives.substr(end + 1);
  }
}

}  // namespace siftlist
