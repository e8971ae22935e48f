// Host paths as text, in the path style the host supplies: POSIX's or Windows'.
#ifndef SIFTLIST_HOST_HOST_PATH_H_
#define SIFTLIST_HOST_HOST_PATH_H_

#include <string>
#include <string_view>

namespace siftlist {

/// How the host writes its paths.
struct PathStyle {
  char separator = '/';      // Between the components of a host path.
  char listSeparator = ':';  // Between the directories of PATH.
  /// Absolute paths begin with a drive ("C:\") or a share ("\\server\share\"), '/' also
  /// separates, and names match without case, as on Windows.
  bool drives = false;
};

inline constexpr PathStyle kPosixStyle{'/', ':', false};
inline constexpr PathStyle kWindowsStyle{'\\', ';', true};

/// A path on the host, as the host's own calls take it; never a DOS name. Only DosFiles
/// makes one from a board's name, so one cannot be passed where the other belongs.
class HostPath {
 public:
  HostPath() = default;
  explicit HostPath(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  bool operator==(const HostPath&) const = default;

 private:
  std::string text_;
};

/// True when `c` separates components in the style: '/' always, '\' on Windows.
bool isHostSeparator(const PathStyle& style, char c);

/// The root that begins an absolute path ("/", "C:\", "\\server\share\"), as written;
/// empty when the path is relative.
std::string_view hostRoot(const PathStyle& style, std::string_view path);

/// `directory` then the style's separator (unless it ends with one) then `component`.
std::string joinHostPath(const PathStyle& style, std::string_view directory,
                         std::string_view component);

/// An absolute path by text alone: no "." or ".." components (".." stops at the root), no
/// doubled or trailing separator, each separator the style's own.
std::string normalizeHostPath(const PathStyle& style, std::string_view path);

/// The directory that holds the entry `path` names; the root for an entry in the root.
std::string hostParent(const PathStyle& style, std::string_view path);

/// The last component of a path.
std::string_view hostLastComponent(const PathStyle& style, std::string_view path);

/// True when `path` is `directory` or lies inside it, by whole components (without case
/// on Windows). Both are normalised absolute paths.
bool isWithinHostPath(const PathStyle& style, std::string_view directory, std::string_view path);

/// An absolute Windows path in the form that Win32 takes without rewriting it: "\\?\" before
/// a drive path ("\\?\C:\FILES"), "\\?\UNC\" in place of a share's "\\", every separator
/// '\', doubled separators and "." components dropped and ".." taken back (never past the
/// drive or share). So a name keeps its trailing blanks and dots, as on POSIX, and a path may
/// be longer than 260 characters. A relative path, or one in that form already, comes back
/// as it is.
std::string win32LongPath(std::string_view path);

}  // namespace siftlist

#endif  // SIFTLIST_HOST_HOST_PATH_H_
