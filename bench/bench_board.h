// Inputs made in code for the benchmarks: 8.3 file names and download files.
#ifndef SIFTLIST_BENCH_BENCH_BOARD_H_
#define SIFTLIST_BENCH_BENCH_BOARD_H_

#include <cstddef>
#include <string>
#include <vector>

#include "memory_host.h"

namespace siftlist {

/// `count` distinct upper-case 8.3 names in no order, the same on every call.
std::vector<std::string> makeNames(std::size_t count, unsigned seed = 1993);

/// A download file of `entries` CR LF lines as a board writes them
/// ("number,flag,MM-DD-YYYY,uploader,NAME.EXT,size,description"): about 30% dated before
/// 01-01-1995, about 10% naming a file that is not in `present`.
std::string makeDownloadFile(std::size_t entries, const std::vector<std::string>& present,
                             unsigned seed = 1995);

/// Puts `names` into the memory host as plain files spread over `directories` download
/// directories /board/FILES/D000 and on, and returns their DOS names (C:-less, as a
/// download path file would hold them relative to the current directory: FILES\D000\).
std::vector<std::string> addDownloadDirectories(MemoryHost& host,
                                                const std::vector<std::string>& names,
                                                std::size_t directories);

}  // namespace siftlist

#endif  // SIFTLIST_BENCH_BENCH_BOARD_H_
