// The program's container of names: download path files and directories to scan.
#ifndef SIFTLIST_DISCOVERY_NAME_LIST_H_
#define SIFTLIST_DISCOVERY_NAME_LIST_H_

#include <string>
#include <string_view>
#include <unordered_set>

namespace siftlist {

/// A singly linked list of names, newest first, with an exact (case-sensitive) membership
/// test and a forward cursor. Walk it as: done = first(); while (!done) { current(); done =
/// next(); }. Entries are only added at the front; the list does not refuse duplicates.
class NameList {
 public:
  NameList() = default;
  ~NameList() { release(); }
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;

  /// Adds a copy of the name in front; the cursor stays where it is.
  void add(std::string_view name);
  /// True when some entry's name equals `name` byte for byte.
  bool contains(std::string_view name) const;
  /// Puts the cursor on the newest entry; true when the list is empty.
  bool first();
  /// Moves the cursor on: -1 when it already stood on nothing, 1 when it has now passed
  /// the oldest entry, 0 when it stands on an entry.
  int next();
  /// The name under the cursor; only asked while the cursor stands on an entry.
  const std::string& current() const { return cursor_->name; }
  /// Frees every entry, newest first.
  void release();

 private:
  struct Entry {
    Entry* link;
    std::string name;
  };

  Entry* front_ = nullptr;
  Entry* cursor_ = nullptr;
  // The entries' names, so that a membership test stays cheap on lists of any length.
  std::unordered_set<std::string_view> names_;
};

}  // namespace siftlist

#endif  // SIFTLIST_DISCOVERY_NAME_LIST_H_
