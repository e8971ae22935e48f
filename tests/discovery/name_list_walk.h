// The names of a NameList, newest first, as every caller walks it.
#ifndef SIFTLIST_TESTS_DISCOVERY_NAME_LIST_WALK_H_
#define SIFTLIST_TESTS_DISCOVERY_NAME_LIST_WALK_H_

#include <string>
#include <vector>

#include "discovery/name_list.h"

namespace siftlist {

/// The names in list order, walked as done = first(); while (!done) {...}.
inline std::vector<std::string> walk(NameList& list) {
  std::vector<std::string> names;
  bool done = list.first();
  while (!done) {
    names.push_back(list.current());
    done = list.next() != 0;
  }
  return names;
}

}  // namespace siftlist

#endif  // SIFTLIST_TESTS_DISCOVERY_NAME_LIST_WALK_H_
