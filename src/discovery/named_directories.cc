// The download directories that the board's files name, and whether the build could see
// each of them.
#include "discovery/named_directories.h"

namespace siftlist {

void NamedDirectories::add(std::string_view entry) { seen_.try_emplace(std::string(entry), true); }

void NamedDirectories::addUnseen(std::string_view entry) { seen_[std::string(entry)] = false; }

void NamedDirectories::listed(std::string_view entry, bool seen) {
  if (seen)
    return;
  auto found = seen_.find(std::string(entry));
  if (found != seen_.end())
    found->second = false;
}

bool NamedDirectories::anyUnseen() const {
  for (const auto& [entry, seen] : seen_) {
    if (!seen)
      return true;
  }
  return false;
}

std::vector<std::string> NamedDirectories::unseen(const NameList& directoryList) const {
  std::vector<std::string> result;
  for (const std::string& entry : directoryList) {
    auto found = seen_.find(entry);
    if (found != seen_.end() && !found->second)
      result.push_back(found->first);
  }
  return result;
}

}  // namespace siftlist
