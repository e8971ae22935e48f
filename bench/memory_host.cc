// A host whose files and directories live in memory, so benchmarks time Siftlist's own work.
#include "memory_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace siftlist {
namespace {

// Each file is its own string: its address tells it from every other.
FileInfo identity(const std::string& bytes) {
  FileInfo info;
  info.kind = EntryKind::kFile;
  info.size = bytes.size();
  info.device = 1;
  // A std::map keeps its elements in place, so the address holds until the entry is erased. The
  // device is the same for all files, which leaves this number alone to tell them apart.
  info.inode = reinterpret_cast<std::uintptr_t>(&bytes);
  return info;
}

// Reads straight from the host's string without a copy, so the file's map entry must outlive the
// source. Only read and seek use the position; readAt leaves it alone.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}

  IoResult<std::size_t> read(char* buffer, std::size_t capacity) override {
    // The position stays within the string, because seek clamps it and read adds only what it
    // copied, so the subtraction cannot wrap. At the end it gives 0 bytes.
    std::size_t got = std::min(capacity, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, got);
    position_ += got;
    return got;
  }

  IoResult<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t capacity) override {
    // The offset is tested first because the unsigned subtraction would wrap past the end. In a
    // 10-byte file, offset 8 with capacity 4 gives 2 bytes and offset 10 gives none.
    std::size_t got =
        offset >= bytes_.size() ? 0 : std::min<std::size_t>(capacity, bytes_.size() - offset);
    if (got > 0)
      std::memcpy(buffer, bytes_.data() + offset, got);
    return got;
  }

  IoResult<> seek(std::uint64_t offset) override {
    position_ = std::min<std::size_t>(offset, bytes_.size());
    return {};
  }
  FileInfo describe() override { return identity(bytes_); }
  LockResult lockExclusive() override { return LockResult::kLocked; }
  WriterState writers() override { return WriterState::kNone; }

 private:
  const std::string& bytes_;
  std::size_t position_ = 0;
};

// Writes go straight into the host's string, so readers see them at once and sync and close have
// nothing to do. Construction empties the string, which openAppend has to work around.
class MemorySink : public ByteSink {
 public:
  explicit MemorySink(std::string& bytes) : bytes_(bytes) { bytes_.clear(); }
  IoResult<> write(const char* bytes, std::size_t count) override {
    bytes_.append(bytes, count);
    return {};
  }
  IoResult<> sync() override { return {}; }
  IoResult<> close() override { return {}; }
  FileInfo describe() override { return identity(bytes_); }
  IoResult<> setAccess(std::uint32_t, std::uint32_t, std::uint32_t) override { return {}; }

 private:
  std::string& bytes_;
};

}  // namespace

IoResult<std::unique_ptr<ByteSource>> MemoryHost::openRead(const HostPath& hostPath) {
  const std::string& path = hostPath.text();
  auto file = files.find(path);
  if (file == files.end())
    return ioFailure(IoStatus::kNotFound);
  return std::unique_ptr<ByteSource>(std::make_unique<MemorySource>(file->second));
}

IoResult<std::unique_ptr<ByteSink>> MemoryHost::createNew(const HostPath& hostPath) {
  const std::string& path = hostPath.text();
  std::string& bytes = files[path];
  // The spare still holds the removed file's bytes here. The sink's constructor clears them, and
  // the new file keeps the memory they took.
  bytes = std::move(spare_);
  return std::unique_ptr<ByteSink>(std::make_unique<MemorySink>(bytes));
}

IoResult<std::unique_ptr<ByteSink>> MemoryHost::openAppend(const HostPath& hostPath) {
  const std::string& path = hostPath.text();
  auto file = files.find(path);
  if (file == files.end())
    return ioFailure(IoStatus::kNotFound);
  std::string& bytes = file->second;
  // The copy is taken before the sink exists, since its constructor clears the string. The sink
  // refers to the string object itself, so putting the bytes back afterwards does not disturb it.
  std::string kept = bytes;
  auto sink = std::make_unique<MemorySink>(bytes);
  bytes = std::move(kept);  // Appending keeps what the file holds.
  return std::unique_ptr<ByteSink>(std::move(sink));
}

IoResult<std::vector<HostEntry>> MemoryHost::listDirectory(const HostPath& hostPath) {
  const std::string& path = hostPath.text();
  // Directories are looked up without a trailing slash, so "/board/FILES/" becomes "/board/FILES";
  // the root "/" stays as it is.
  std::string key = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
  auto directory = directories.find(key);
  if (directory == directories.end())
    return ioFailure(IoStatus::kNotFound);
  return directory->second;
}

FileInfo MemoryHost::stat(const HostPath& hostPath) {
  const std::string& path = hostPath.text();
  FileInfo info;
  // A path held as a file wins over a directory of the same name. A path that is neither gets the
  // default FileInfo, and a directory has only its kind filled in.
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
  return path;
}

IoResult<> MemoryHost::renameFile(const HostPath& from, const HostPath& to) {
  auto file = files.find(from.text());
  if (file == files.end())
    return ioFailure(IoStatus::kNotFound);
  // The bytes are moved out before the erase destroys their string. Erasing before storing also
  // lets a rename onto the same path keep the file; a different file at the target is replaced.
  std::string bytes = std::move(file->second);
  files.erase(file);
  files[to.text()] = std::move(bytes);
  return {};
}

IoResult<> MemoryHost::linkFile(const HostPath& existing, const HostPath& created) {
  auto file = files.find(existing.text());
  if (file == files.end())
    return ioFailure(IoStatus::kNotFound);
  // The new name gets its own copy of the bytes, so later writes through one name do not show
  // under the other. Adding a map entry leaves the iterator valid.
  files[created.text()] = file->second;
  return {};
}

IoResult<> MemoryHost::removeFile(const HostPath& hostPath) {
  const std::string& path = hostPath.text();
  // The bytes go to a spare that the next new file takes, so a benchmark that writes a
  // work file again and again times the program, not the string growing back each time.
  if (auto file = files.find(path); file != files.end()) {
    spare_ = std::move(file->second);
    files.erase(file);
  }
  // Removing a path that holds no file also succeeds and leaves the spare as it was.
  return {};
}

void MemoryHost::exit(int status) {
  // Only the program's entry point ends the process, so no benchmark comes here; if one
  // does, it says so and stops.
  (void)std::fprintf(stderr, "the benchmarked run ended with status %d\n", status);
  std::abort();
}

}  // namespace siftlist
