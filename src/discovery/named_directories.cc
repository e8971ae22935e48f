// The download directories that the board's files name, and whether the build could see
// each of them.
#include "discovery/named_directories.h"

namespace siftlist {

// An entry already in the map is left whole, so naming it again neither turns an unseen one back
// to seen nor clears its reason.
void NamedDirectories::add(std::string_view entry, std::string_view namedIn) {
  named_.try_emplace(std::string(entry), Named{true, std::string(namedIn), ""});
}

void NamedDirectories::addUnseen(std::string_view entry, std::string_view namedIn,
                                 std::string_view reason) {
  auto [found, added] =
      named_.try_emplace(std::string(entry), Named{false, std::string(namedIn), ""});
  // Set outside the emplace, so an entry that add() put in as seen is turned unseen too, while its
  // first namedIn stays.
  found->second.seen = false;
  found->second.reason = reason;
}

void NamedDirectories::listed(std::string_view entry, bool seen) {
  // A verdict only goes from seen to unseen, so a good listing cannot undo addUnseen().
  if (seen)
    return;
  auto found = named_.find(std::string(entry));
  if (found != named_.end())
    found->second.seen = false;
}

bool NamedDirectories::anyUnseen() const {
  for (const auto& [entry, named] : named_) {
    if (!named.seen)
      return true;
  }
  return false;
}

std::vector<UnseenDirectory> NamedDirectories::unseen(const NameList& directoryList) const {
  std::vector<UnseenDirectory> result;
  // The map has no order, so the list is walked, newest name first; an unseen entry missing from
  // it is left out, though anyUnseen() counts it.
  for (const std::string& entry : directoryList) {
    auto found = named_.find(entry);
    if (found != named_.end() && !found->second.seen)
      result.push_back(UnseenDirectory{found->first, found->second.namedIn, found->second.reason});
  }
  return result;
}

}  // namespace siftlist
