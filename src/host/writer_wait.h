// The one way the run waits for other processes: look, and look again a while later, until
// what it waits for has come or the time allowed is over.
#ifndef SIFTLIST_HOST_WRITER_WAIT_H_
#define SIFTLIST_HOST_WRITER_WAIT_H_

#include <cstdint>

#include "host/host.h"

namespace siftlist {

/// How long the run waits for a board node to be done with the download file.
inline constexpr int kWriterWaitMilliseconds = 5000;
/// How often it looks again meanwhile.
inline constexpr int kWriterPollMilliseconds = 5;
/// The writer wait on the precise clock.
inline constexpr std::int64_t kWriterWaitNanoseconds =
    std::int64_t{kWriterWaitMilliseconds} * 1'000'000;

/// Calls `attempt` until it gives true, pausing kWriterPollMilliseconds between calls, for
/// at most kWriterWaitMilliseconds from now: false when the time ran out first.
template <typename Attempt>
bool waitForWriters(Host& host, Attempt&& attempt) {
  std::int64_t deadline = host.preciseNow() + kWriterWaitNanoseconds;
  for (;;) {
    if (attempt())
      return true;
    if (host.preciseNow() >= deadline)
      return false;
    host.sleepMilliseconds(kWriterPollMilliseconds);
  }
}

}  // namespace siftlist

#endif  // SIFTLIST_HOST_WRITER_WAIT_H_
