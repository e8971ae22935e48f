// A host whose files and directories live in memory, so benchmarks time Siftlist's own work.
#include "memory_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace siftlist {
namespace {

// Each file is its own string: its address tells it from every other.
FileInfo identity(const std::string& bytes) {
  // Two files with equal bytes still get different inodes. A std::map does not move its values, so
  // the address holds for as long as the entry stays in the map; a renamed file gets a new entry
  // and with it a new inode.
  FileInfo info;
  info.kind = EntryKind::kFile;
  info.size = bytes.size();
  info.device = 1;
  info.inode = reinterpret_cast<std::uintptr_t>(&bytes);
  return info;
}

// Reads straight from the string in the host's map, without a copy. The entry must therefore
// outlive the source, and its string must not shrink while reading goes on.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}

  IoStatus read(char* buffer, std::size_t capacity, std::size_t& got) override {
    // The position never passes the end, because read adds only what was there and seek stops at
    // the size, so the subtraction cannot wrap. With 10 bytes, position 8 and capacity 4, got is
    // 2; the next call gives 0 with kOk, which marks the end.
    got = std::min(capacity, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, got);
    position_ += got;
    return IoStatus::kOk;
  }

  IoStatus readAt(std::uint64_t offset, char* buffer, std::size_t capacity,
                  std::size_t& got) override {
    // The offset is compared first, since the unsigned subtraction would wrap for one past the
    // end. The position of read() is left alone.
    got = offset >= bytes_.size() ? 0 : std::min<std::size_t>(capacity, bytes_.size() - offset);
    if (got > 0)
      std::memcpy(buffer, bytes_.data() + offset, got);
    return IoStatus::kOk;
  }

  IoStatus seek(std::uint64_t offset) override {
    // A seek past the end lands on the end, and the next read gets 0 bytes.
    position_ = std::min<std::size_t>(offset, bytes_.size());
    return IoStatus::kOk;
  }
  FileInfo describe() override { return identity(bytes_); }
  LockResult lockExclusive() override { return LockResult::kLocked; }
  WriterState writers() override { return WriterState::kNone; }

 private:
  const std::string& bytes_;
  std::size_t position_ = 0;
};

// Appends directly to the string in the host's map, so written bytes are visible to readers at
// once and sync and close have nothing left to do.
class MemorySink : public ByteSink {
 public:
  // The clearing also removes the old text of a spare string that createNew has just moved in.
  explicit MemorySink(std::string& bytes) : bytes_(bytes) { bytes_.clear(); }
  IoStatus write(const char* bytes, std::size_t count) override {
    bytes_.append(bytes, count);
    return IoStatus::kOk;
  }
  IoStatus sync() override { return IoStatus::kOk; }
  IoStatus close() override { return IoStatus::kOk; }
  FileInfo describe() override { return identity(bytes_); }
  IoStatus setAccess(std::uint32_t, std::uint32_t, std::uint32_t) override { return IoStatus::kOk; }

 private:
  std::string& bytes_;
};

}  // namespace

IoStatus MemoryHost::openRead(const HostPath& hostPath, std::unique_ptr<ByteSource>& source) {
  const std::string& path = hostPath.text();
  auto file = files.find(path);
  // `source` keeps its former value when the file is not found.
  if (file == files.end())
    return IoStatus::kNotFound;
  source = std::make_unique<MemorySource>(file->second);
  return IoStatus::kOk;
}

IoStatus MemoryHost::createNew(const HostPath& hostPath, std::unique_ptr<ByteSink>& sink) {
  const std::string& path = hostPath.text();
  // The entry is made before the sink, which needs a string that stays in place to refer to.
  std::string& bytes = files[path];
  // Brings in the memory of the last removed file; its text goes when the sink is made.
  bytes = std::move(spare_);
  sink = std::make_unique<MemorySink>(bytes);
  return IoStatus::kOk;
}

IoStatus MemoryHost::openAppend(const HostPath& hostPath, std::unique_ptr<ByteSink>& sink) {
  const std::string& path = hostPath.text();
  auto file = files.find(path);
  if (file == files.end())
    return IoStatus::kNotFound;
  std::string& bytes = file->second;
  // The copy must be taken before the sink exists, because the sink's constructor empties the
  // string.
  std::string kept = bytes;
  sink = std::make_unique<MemorySink>(bytes);
  bytes = std::move(kept);  // Appending keeps what the file holds.
  return IoStatus::kOk;
}

IoStatus MemoryHost::listDirectory(const HostPath& hostPath, std::vector<HostEntry>& entries,
                                   std::optional<HostRefusal>& /*refusal*/) {
  const std::string& path = hostPath.text();
  // Keys carry no slash at the end: "/board/FILES/" is looked up as "/board/FILES", while "/"
  // alone stays as it is.
  std::string key = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
  auto directory = directories.find(key);
  if (directory == directories.end())
    return IoStatus::kNotFound;
  // The caller gets a copy that replaces what `entries` held; when the directory is not found,
  // `entries` is left unchanged.
  entries = directory->second;
  return IoStatus::kOk;
}

FileInfo MemoryHost::stat(const HostPath& hostPath) {
  const std::string& path = hostPath.text();
  // A path found in neither map gives back this default value.
  FileInfo info;
  if (auto file = files.find(path); file != files.end()) {
    info = identity(file->second);
  } else if (directories.count(path) != 0) {
    info.kind = EntryKind::kDirectory;
  }
  return info;
}

bool MemoryHost::exists(const HostPath& hostPath) {
  const std::string& path = hostPath.text();
  return files.count(path) != 0 || directories.count(path) != 0;
}

std::optional<HostPath> MemoryHost::realPath(const HostPath& path) {
  if (!exists(path))
    return std::nullopt;
  // The host has no symbolic links, so a path that exists is its own real path.
  return path;
}

IoStatus MemoryHost::renameFile(const HostPath& from, const HostPath& to) {
  auto file = files.find(from.text());
  if (file == files.end())
    return IoStatus::kNotFound;
  // Taking the bytes out and erasing the old entry before the new one is written lets a file be
  // renamed to its own name without being lost. A file already at the target is replaced.
  std::string bytes = std::move(file->second);
  files.erase(file);
  files[to.text()] = std::move(bytes);
  return IoStatus::kOk;
}

IoStatus MemoryHost::linkFile(const HostPath& existing, const HostPath& created) {
  auto file = files.find(existing.text());
  if (file == files.end())
    return IoStatus::kNotFound;
  // The new name gets its own copy of the bytes, so later writes to one are not seen through the
  // other and their inodes differ.
  files[created.text()] = file->second;
  return IoStatus::kOk;
}

IoStatus MemoryHost::removeFile(const HostPath& hostPath) {
  const std::string& path = hostPath.text();
  // The bytes go to a spare that the next new file takes, so a benchmark that writes a
  // work file again and again times the program, not the string growing back each time.
  if (auto file = files.find(path); file != files.end()) {
    spare_ = std::move(file->second);
    files.erase(file);
  }
  // Removing a file that is not there succeeds too, and the spare then stays as it was.
  return IoStatus::kOk;
}

void MemoryHost::exit(int status) {
  // The message is all there is to say; the abort follows whether it was written or not.
  (void)std::fprintf(stderr, "the benchmarked run ended with status %d\n", status);
  // The function is declared [[noreturn]], so it must not come back to its caller.
  std::abort();
}

}  // namespace siftlist
