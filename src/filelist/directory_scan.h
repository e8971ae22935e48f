// The scan of the download directories: every plain file of each directory-list entry, for
// the system file list to take.
#ifndef SIFTLIST_FILELIST_DIRECTORY_SCAN_H_
#define SIFTLIST_FILELIST_DIRECTORY_SCAN_H_

#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "discovery/name_list.h"
#include "discovery/named_directories.h"
#include "dos/dos_files.h"
#include "dos/failure.h"
#include "filelist/alias_candidates.h"
#include "host/work_pool.h"

namespace siftlist {

/// Lists the plain files of every directory-list entry, newest entry first, as the pattern
/// entry + "*.*", and hands each name to `take`, which returns Outcome<>: its failure ends
/// the scan and is handed up. Entries that begin with '%' are passed over when
/// `skipIndexLines`. Fails when a directory exists but cannot be read, or its drive cannot
/// be used. Tells `named`, when given, whether each entry's directory could be seen, and
/// hands `candidates`, when given, the files that each listing gives only under an alias.
///
/// Where the host gives two work threads or more, the directories are listed on them, a
/// bounded window ahead of the entry in hand; everything else (resolving each entry's name,
/// and all that is done with a listing) stays on the run's own thread in directory-list
/// order, so the run takes the same names and fails with the same failure whichever thread
/// finished first. A work thread only lists: what it found, a refusal included, comes back
/// as the listing's value, and is judged in turn on the run's own thread.
template <typename Take>
Outcome<> listDirectoryFiles(DosFiles& files, const NameList& directoryList, bool skipIndexLines,
                             Take take, NamedDirectories* named = nullptr,
                             AliasCandidates* candidates = nullptr);

namespace directory_scan {

// Directories go to the threads this many at a time: on a board of many small directories a
// listing costs little more than handing it over and taking it back, and handed over one by
// one they made a run on every processor slower than the same run on one (200,000
// directories of one file: 4.8 s against 2.2 s).
inline constexpr std::size_t kBatchSize = 16;

// How many batches may be listed ahead of the one the run takes next: enough to keep every
// thread busy, few enough that memory stays flat however many files the board has.
inline constexpr std::size_t kBatchesAhead = 8;

// The listing is nearly all the work, and the run's own thread mostly waits for it: one work
// thread lists no faster than the run alone, and the hand-over costs (on the large benchmark
// board held to 2 processors, 51 ms alone, 59 ms with one work thread, 31 ms with two on 3).
inline constexpr unsigned kFewestListingThreads = 2;

inline bool passedOver(const std::string& entry, bool skipIndexLines) {
  return skipIndexLines && !entry.empty() && entry[0] == '%';
}

// What the run does with one entry's listing, in directory-list order.
template <typename Take>
Outcome<> takeListing(const std::string& entry, DosListing& listing, Take& take,
                      NamedDirectories* named, AliasCandidates* candidates) {
  if (listing.status != IoStatus::kOk)
    return failUnreadableDirectory(entry, std::move(listing.refusal));
  if (named != nullptr)
    named->listed(entry, listing.seen);
  for (const DosEntry& file : listing.entries) {
    if (Outcome<> taken = take(file.name); !taken)
      return unexpected(std::move(taken).error());
  }
  if (candidates != nullptr) {
    for (const DosEntry& file : listing.aliased) {
      if (Outcome<> added = candidates->add(file.name); !added)
        return unexpected(std::move(added).error());
    }
  }
  return {};
}

// One entry listed on the run's own thread, as a run without work threads lists them all.
template <typename Take>
Outcome<> listHere(DosFiles& files, const std::string& entry, Take& take, NamedDirectories* named,
                   AliasCandidates* candidates) {
  DosListing listing;
  if (DosResult<> listed = files.list(entry + "*.*", ListFilter::kPlainFiles, listing.entries,
                                      named != nullptr ? &listing.seen : nullptr,
                                      candidates != nullptr ? &listing.aliased : nullptr);
      !listed) {
    // A drive that cannot be used ends the run with the setup's own failure.
    if (listed.error().setup)
      return unexpected(std::move(*listed.error().setup));
    listing.status = listed.error().status;
    listing.refusal = std::move(listed.error().refusal);
  }
  return takeListing(entry, listing, take, named, candidates);
}

// Entries whose listings are handed to the threads together, in directory-list order.
struct ListingBatch {
  std::vector<std::string> entries;
  std::vector<ListingPlace> places;
};

inline std::vector<DosListing> listBatch(Host& host, const std::vector<ListingPlace>& places) {
  std::vector<DosListing> listings;
  listings.reserve(places.size());
  for (const ListingPlace& place : places) {
    listings.push_back(place.state == ListingPlace::State::kReady
                           ? listPlace(host, place, ListFilter::kPlainFiles)
                           : DosListing{});
  }
  return listings;
}

template <typename Take>
Outcome<> listOnThreads(DosFiles& files, const NameList& directoryList, bool skipIndexLines,
                        Take& take, NamedDirectories* named, AliasCandidates* candidates,
                        unsigned threads) {
  Host& host = files.host();
  // Declared first, so that it goes last: its threads are joined before anything a listing
  // in hand may use goes, on a failure handed up as on success.
  WorkPool pool(threads);
  InOrder<std::vector<DosListing>> listings(pool);
  std::deque<std::vector<std::string>> listed;  // The entries of each batch in the pool, in order.
  ListingBatch batch;                           // The batch being filled.
  auto takeOldest = [&]() -> Outcome<> {
    std::vector<DosListing> taken = listings.pop();
    std::vector<std::string> entries = std::move(listed.front());
    listed.pop_front();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (Outcome<> took = takeListing(entries[i], taken[i], take, named, candidates); !took)
        return took;
    }
    return {};
  };
  auto takeAll = [&]() -> Outcome<> {
    while (listings.pending() > 0) {
      if (Outcome<> took = takeOldest(); !took)
        return took;
    }
    return {};
  };
  auto handOut = [&]() -> Outcome<> {
    if (batch.places.empty())
      return {};
    if (listings.pending() >= kBatchesAhead) {
      if (Outcome<> took = takeOldest(); !took)
        return took;
    }
    listed.push_back(std::move(batch.entries));
    listings.push([&host, places = std::move(batch.places)] { return listBatch(host, places); });
    batch = ListingBatch{};
    return {};
  };
  for (const std::string& entry : directoryList) {
    if (passedOver(entry, skipIndexLines))
      continue;
    ListingPlace place = files.listingPlace(entry + "*.*");
    if (place.state == ListingPlace::State::kReady ||
        place.state == ListingPlace::State::kNothing) {
      batch.entries.push_back(entry);
      batch.places.push_back(std::move(place));
      if (batch.places.size() == kBatchSize) {
        if (Outcome<> handed = handOut(); !handed)
          return handed;
      }
      continue;
    }
    // An entry whose name cannot be resolved, or whose drive would end the run, has its
    // turn after every earlier entry was taken, exactly as without threads.
    if (Outcome<> handed = handOut(); !handed)
      return handed;
    if (Outcome<> took = takeAll(); !took)
      return took;
    Outcome<> took;
    if (place.state == ListingPlace::State::kUnknown) {
      DosListing unknown;
      unknown.status = IoStatus::kFailed;
      unknown.refusal = std::move(place.refusal);
      took = takeListing(entry, unknown, take, named, candidates);
    } else {
      took = listHere(files, entry, take, named, candidates);
    }
    if (!took)
      return took;
  }
  if (Outcome<> handed = handOut(); !handed)
    return handed;
  return takeAll();
}

}  // namespace directory_scan

template <typename Take>
Outcome<> listDirectoryFiles(DosFiles& files, const NameList& directoryList, bool skipIndexLines,
                             Take take, NamedDirectories* named, AliasCandidates* candidates) {
  if (unsigned threads = files.host().workThreads();
      threads >= directory_scan::kFewestListingThreads) {
    return directory_scan::listOnThreads(files, directoryList, skipIndexLines, take, named,
                                         candidates, threads);
  }
  for (const std::string& entry : directoryList) {
    if (directory_scan::passedOver(entry, skipIndexLines))
      continue;
    if (Outcome<> listed = directory_scan::listHere(files, entry, take, named, candidates); !listed)
      return listed;
  }
  return {};
}

}  // namespace siftlist

#endif  // SIFTLIST_FILELIST_DIRECTORY_SCAN_H_
