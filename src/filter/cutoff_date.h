// The day before which the age test drops an entry.
#ifndef SIFTLIST_FILTER_CUTOFF_DATE_H_
#define SIFTLIST_FILTER_CUTOFF_DATE_H_

#include <cstdint>

namespace siftlist {

struct CutoffDate {
  std::int16_t month = 0;  // 1 for January.
  std::int16_t day = 0;
  std::int16_t year = 0;  // Years since 1900: 93 for 1993, 124 for 2024.
};

}  // namespace siftlist

#endif  // SIFTLIST_FILTER_CUTOFF_DATE_H_
