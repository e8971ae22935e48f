// Host paths as text, in the path style the host supplies: POSIX's or Windows'.
#include "host/host_path.h"

#include <vector>

#include "host/ascii_case.h"

namespace siftlist {
namespace {

bool sameText(const PathStyle& style, std::string_view a, std::string_view b) {
  return style.drives ? equalsIgnoringCase(a, b) : a == b;
}

// Where the component after `from` that ends at a separator ends.
std::size_t componentEnd(const PathStyle& style, std::string_view path, std::size_t from) {
  while (from < path.size() && !isHostSeparator(style, path[from]))
    ++from;
  return from;
}

}  // namespace

bool isHostSeparator(const PathStyle& style, char c) {
  return c == '/' || (style.drives && c == '\\');
}

std::string_view hostRoot(const PathStyle& style, std::string_view path) {
  if (!style.drives)
    return !path.empty() && path[0] == '/' ? path.substr(0, 1) : std::string_view();
  if (path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == ':' &&
      isHostSeparator(style, path[2]))
    return path.substr(0, 3);
  if (path.size() >= 2 && isHostSeparator(style, path[0]) && isHostSeparator(style, path[1])) {
    // A share: "\\server\share\" is the root of everything on it.
    std::size_t server = componentEnd(style, path, 2);
    if (server >= path.size())
      return path;
    std::size_t share = componentEnd(style, path, server + 1);
    return path.substr(0, share < path.size() ? share + 1 : share);
  }
  return std::string_view();
}

std::string joinHostPath(const PathStyle& style, std::string_view directory,
                         std::string_view component) {
  std::string result(directory);
  if (result.empty() || !isHostSeparator(style, result.back()))
    result += style.separator;
  result.append(component);
  return result;
}

std::string normalizeHostPath(const PathStyle& style, std::string_view path) {
  std::string_view root = hostRoot(style, path);
  std::string result;
  for (char c : root)
    result += isHostSeparator(style, c) ? style.separator : c;
  if (result.empty())
    result = std::string(1, style.separator);
  else if (!isHostSeparator(style, result.back()))
    result += style.separator;  // A share named without its final separator.
  std::vector<std::string_view> parts;
  std::size_t i = root.size();
  while (i < path.size()) {
    std::size_t end = componentEnd(style, path, i);
    std::string_view part = path.substr(i, end - i);
    if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0)
      result += style.separator;
    result.append(parts[k]);
  }
  return result;
}

std::string hostParent(const PathStyle& style, std::string_view path) {
  std::string_view root = hostRoot(style, path);
  std::size_t cut = path.size();
  while (cut > root.size() && !isHostSeparator(style, path[cut - 1]))
    --cut;
  if (cut <= root.size())
    return root.empty() ? std::string(".") : std::string(root);
  return std::string(path.substr(0, cut - 1));
}

std::string_view hostLastComponent(const PathStyle& style, std::string_view path) {
  std::size_t cut = path.size();
  while (cut > 0 && !isHostSeparator(style, path[cut - 1]))
    --cut;
  return path.substr(cut);
}

bool isWithinHostPath(const PathStyle& style, std::string_view directory, std::string_view path) {
  if (sameText(style, directory, path))
    return true;
  if (directory.empty() || path.size() <= directory.size() ||
      !sameText(style, directory, path.substr(0, directory.size())))
    return false;
  // A root ends with its separator; any other directory must be followed by one.
  return isHostSeparator(style, directory.back()) || isHostSeparator(style, path[directory.size()]);
}

std::string win32LongPath(std::string_view path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.starts_with("\\\\?\\"))
    return std::string(path);
  bool share = path.size() >= 2 && separator(path[0]) && separator(path[1]);
  bool drive = path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == ':' && separator(path[2]);
  if (!share && !drive)
    return std::string(path);
  std::string result = share ? "\\\\?\\UNC" : "\\\\?\\" + std::string(path.substr(0, 2));
  std::vector<std::size_t> ends;  // Where each component kept so far ends in `result`.
  // A share's server and name are its root, as the drive is a drive path's.
  std::size_t rootComponents = share ? 2 : 0;
  std::size_t at = share ? 2 : 3;
  while (at <= path.size()) {
    std::size_t end = at;
    while (end < path.size() && !separator(path[end]))
      ++end;
    std::string_view component = path.substr(at, end - at);
    if (component == ".." && ends.size() > rootComponents) {
      ends.pop_back();
      result.resize(ends.empty() ? (share ? 7 : 6) : ends.back());
    } else if (!component.empty() && component != "." && component != "..") {
      result += '\\';
      result += component;
      ends.push_back(result.size());
    }
    at = end + 1;
  }
  // A drive's root keeps its separator; so does a path that ended with one.
  if (ends.size() == rootComponents || separator(path.back()))
    result += '\\';
  return result;
}

}  // namespace siftlist
