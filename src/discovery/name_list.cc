// The program's container of names: download path files and directories to scan.
#include "discovery/name_list.h"

namespace siftlist {

void NameList::add(std::string_view name) {
  front_ = new Entry{front_, std::string(name)};
  names_.insert(front_->name);
}

bool NameList::contains(std::string_view name) const { return names_.count(name) != 0; }

bool NameList::first() {
  cursor_ = front_;
  return cursor_ == nullptr;
}

int NameList::next() {
  if (cursor_ == nullptr)
    return -1;
  cursor_ = cursor_->link;
  return cursor_ == nullptr ? 1 : 0;
}

void NameList::release() {
  names_.clear();
  while (front_ != nullptr) {
    Entry* entry = front_;
    front_ = entry->link;
    delete entry;
  }
  cursor_ = nullptr;
}

}  // namespace siftlist
