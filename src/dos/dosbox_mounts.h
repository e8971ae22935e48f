// The drives that a DOSBox configuration's [autoexec] section mounts, as DOSBox's shell
// reads its mount lines.
#ifndef SIFTLIST_DOS_DOSBOX_MOUNTS_H_
#define SIFTLIST_DOS_DOSBOX_MOUNTS_H_

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"
#include "host/host_path.h"

namespace siftlist {

/// One drive as the [autoexec] lines leave it.
struct MountedDrive {
  enum class Kind {
    kDirectory,    // `mount X PATH`, PATH absolute once a leading "~" is the home directory.
    kRelative,     // `mount X PATH` with PATH relative to wherever DOSBox was started.
    kDiskImage,    // `imgmount X ...`: the board's files are inside an image.
    kNoDirectory,  // Only mounts whose PATH is no directory, which DOSBox refuses.
  };
  Kind kind = Kind::kDirectory;
  std::string written;  // PATH as the line gives it, without its quotes.
  std::string path;     // PATH with a leading "~" taken as the home directory.
  bool operator==(const MountedDrive&) const = default;
};

/// The drives A: to Z: by letter; none where no line mounts the drive.
using MountedDrives = std::array<std::optional<MountedDrive>, 26>;

/// What a host path names now (links followed), as DOSBox looks when it mounts.
using KindOfPath = std::function<EntryKind(const std::string& path)>;

/// Reads a configuration line by line and keeps what its [autoexec] section mounts. Lines
/// are taken in order and commands without case: `mount X PATH [options]` mounts a host
/// directory (options before or after X and PATH; "-t", "-label", "-size", "-freesize" and
/// "-usecd" take the next word as their value, other words beginning with '-' stand alone);
/// `mount -u X` unmounts X; `imgmount X IMAGE ...` mounts a disk image. As in DOSBox, a
/// drive that is mounted already keeps its mount until it is unmounted, and a mount whose
/// PATH is no directory, or an image mount whose IMAGE is not there, fails and leaves the
/// drive to a later line. Every other line is ignored.
class DosboxMountReader {
 public:
  /// `home` is what "~" stands for; none leaves "~" as written, a relative path.
  DosboxMountReader(PathStyle style, std::optional<std::string> home, KindOfPath kindOf);

  /// Takes one line of the file, without its line end (a CR before it is dropped here).
  void addLine(std::string_view line);
  /// Takes every line of `source`, each ended by LF or by the end of the file. Of a line
  /// longer than 64 KiB only the start is kept, so memory stays small whatever the file
  /// holds. Fails as the read that failed.
  IoResult<> readAll(ByteSource& source);

  const MountedDrives& drives() const { return drives_; }

 private:
  void mount(bool diskImage, std::string_view arguments);

  PathStyle style_;
  std::optional<std::string> home_;
  KindOfPath kindOf_;
  bool inAutoexec_ = false;
  MountedDrives drives_;
};

/// The drives that a whole configuration text mounts, as DosboxMountReader reads them.
MountedDrives readDosboxMounts(std::string_view text, PathStyle style,
                               const std::optional<std::string>& home, const KindOfPath& kindOf);

}  // namespace siftlist

#endif  // SIFTLIST_DOS_DOSBOX_MOUNTS_H_
