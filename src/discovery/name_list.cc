// The program's container of names: download path files and directories to scan.
#include "discovery/name_list.h"

namespace siftlist {

void NameList::add(std::string_view name) {
  names_.emplace_back(name);
  index_.insert(names_.back());
}

void NameList::clear() {
  index_.clear();
  names_.clear();
}

}  // namespace siftlist
