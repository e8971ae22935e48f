// The program's container of names: download path files and directories to scan.
#ifndef SIFTLIST_DISCOVERY_NAME_LIST_H_
#define SIFTLIST_DISCOVERY_NAME_LIST_H_

#include <cstddef>
#include <deque>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>

namespace siftlist {

/// A list of names, newest first, with an exact (case-sensitive) membership test. Entries
/// are only added; the list does not refuse duplicates. Adding and testing cost the same
/// however long the list is, so a board of any number of directories builds its list in
/// time linear in their number.
class NameList {
 public:
  /// Goes through the names newest first. A name added meanwhile is not reached, and the
  /// names already reached or still to come stay where they are.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    Iterator() = default;
    /// The names still to come are the oldest `left` of `names`.
    Iterator(const std::deque<std::string>* names, std::size_t left) : names_(names), left_(left) {}
    reference operator*() const { return (*names_)[left_ - 1]; }
    pointer operator->() const { return &**this; }
    Iterator& operator++() {
      --left_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator was = *this;
      --left_;
      return was;
    }
    bool operator==(const Iterator& other) const { return left_ == other.left_; }

   private:
    const std::deque<std::string>* names_ = nullptr;
    std::size_t left_ = 0;  // The names still to come: the oldest `left_` of the list.
  };

  NameList() = default;
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;

  /// Adds a copy of the name in front.
  void add(std::string_view name);
  /// True when some entry's name equals `name` byte for byte.
  bool contains(std::string_view name) const { return index_.count(name) != 0; }
  bool empty() const { return names_.empty(); }
  std::size_t size() const { return names_.size(); }
  /// The newest entry first.
  Iterator begin() const { return Iterator(&names_, names_.size()); }
  Iterator end() const { return Iterator(&names_, 0); }
  /// Forgets every entry.
  void clear();

 private:
  // Oldest first; a deque keeps each name where it is as more are added, so the index may
  // point into them.
  std::deque<std::string> names_;
  std::unordered_set<std::string_view> index_;
};

}  // namespace siftlist

#endif  // SIFTLIST_DISCOVERY_NAME_LIST_H_
