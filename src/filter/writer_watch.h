// The watch on board nodes that write to the download file: when the file is as its writers
// left it, by what the host tells or, where it cannot tell, by the file's stillness.
#ifndef SIFTLIST_FILTER_WRITER_WATCH_H_
#define SIFTLIST_FILTER_WRITER_WATCH_H_

#include <cstdint>
#include <functional>

#include "filter/download_reader.h"
#include "host/host.h"
#include "host/writer_wait.h"

namespace siftlist {

/// Where no host can tell about writers, a file unchanged this long has none.
inline constexpr std::int64_t kStillNanoseconds = 200'000'000;
/// After the replacement, how long writers are held out of the old file before it is taken
/// as finished: a node that looked the download file's name up just before the rename and
/// opens the old file only now shows up meanwhile.
inline constexpr int kCarryHoldMilliseconds = 2;

/// Watches the file open as `input` and read through `reader` for writers.
class WriterWatch {
 public:
  WriterWatch(Host& host, ByteSource& input, const DownloadReader& reader);

  /// Reads what the file holds, with `takeLines`, at a moment when no process holds it open
  /// for writing: true when everything read, an unfinished last line included, is then as
  /// its writers left it. Where the host can, writers are held out for `holdMilliseconds`
  /// and while the file is read, and one that tried to open it meanwhile makes the moment no
  /// quiet one. Where the moment is judged by stillness alone, an unfinished last line also
  /// waits for its line end, or for the file to have been still for the whole writer wait.
  bool quietMoment(const std::function<void()>& takeLines, int holdMilliseconds);

  /// True when the host tells that a process holds the file open for writing; stillness
  /// cannot tell this.
  bool writerHoldsIt() { return input_.writers() == WriterState::kWriting; }

 private:
  bool quietNow(const std::function<void()>& takeLines, int holdMilliseconds);
  /// What the host told of writers, or where it cannot tell, what the file's stillness shows.
  WriterState judgeWriters(WriterState told);
  /// True unless the last quiet moment was judged by stillness alone and an unfinished last
  /// line may still be in the middle of its write.
  bool lastLineSettled() const;

  Host& host_;
  ByteSource& input_;
  const DownloadReader& reader_;
  // What the host's stand-in for writers last saw: the size, the modification time and since
  // when both have stayed.
  std::uint64_t stillSize_ = 0;
  std::int64_t stillModified_ = -1;
  std::int64_t stillSince_ = 0;
  std::int64_t stillFor_ = 0;     // How long the file had been still at the last look.
  bool toldByStillness_ = false;  // The last quiet moment was judged by stillness alone.
};

}  // namespace siftlist

#endif  // SIFTLIST_FILTER_WRITER_WATCH_H_
