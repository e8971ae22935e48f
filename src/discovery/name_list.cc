// The program's container of names: download path files and directories to scan.
#include "discovery/name_list.h"

namespace siftlist {

void NameList::add(std::string_view name) { front_ = new Entry{front_, std::string(name)}; }

bool NameList::contains(std::string_view name) const {
  for (const Entry* entry = front_; entry != nullptr; entry = entry->link) {
    if (entry->name == name)
      return true;
  }
  return false;
}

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
  while (front_ != nullptr) {
    Entry* entry = front_;
    front_ = entry->link;
    delete entry;
  }
  cursor_ = nullptr;
}

}  // namespace siftlist
