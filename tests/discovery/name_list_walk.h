// The names of a NameList, newest first, as every caller walks it.
#ifndef SIFTLIST_TESTS_DISCOVERY_NAME_LIST_WALK_H_
#define SIFTLIST_TESTS_DISCOVERY_NAME_LIST_WALK_H_

#include <string>
#include <vector>

#include "discovery/name_list.h"

namespace siftlist {

/// The names in list order.
inline std::vector<std::string> walk(const NameList& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

}  // namespace siftlist

#endif  // SIFTLIST_TESTS_DISCOVERY_NAME_LIST_WALK_H_
