// The other processes on a live board, for the live-board tests:
//
//   live_helper FILE INTERVAL_US TORN_EVERY REPORT
//     Records downloads as a node does: opens FILE for appending, writes one entry, closes,
//     then pauses INTERVAL_US microseconds, again and again until SIGTERM. Every TORN_EVERY-th
//     entry goes in two writes a millisecond apart, so a reader can find its line incomplete
//     for a while; that only into the file FILE named when the node started (the one a run
//     reads, and still appends to as long as it may), never into a file that has taken its
//     name since: there the entries that a run carries over from the old file are appended
//     at any moment, and no program can keep such an append out of an entry that another
//     writer puts in two writes, any more than two nodes can keep out of each other's.
//     Entries are numbered from 1. On SIGTERM it finishes the entry it is at, writes the
//     number of entries it wrote to REPORT and exits 0. Each entry whose open reached the
//     first file only after FILE had come to name another follows on a line of its own,
//     "late NUMBER NANOSECONDS", with the monotonic clock's time when that open returned.
//
//   live_helper --hold FILE SECONDS READY
//   live_helper --hold-half FILE SECONDS READY
//     Opens FILE for appending, writes one entry (number 1), or only its first half, creates
//     READY and keeps FILE open for SECONDS before it closes it and exits 0.
//
//   live_helper FILE INTERVAL_US TORN_EVERY REPORT PAUSE_US
//     The same, the two writes of a torn entry PAUSE_US microseconds apart: a node that
//     stops in the middle of an entry for a while.
//
//   live_helper --replant TARGET NAME
//     Someone who can write in a board directory: puts a symbolic link to TARGET under NAME
//     whenever NAME is free, again and again until SIGTERM, then exits 0.
//
//   live_helper --renew NAME
//     Someone who can write in the working directory: puts a fresh empty file of their own
//     in NAME's place (created beside it, then renamed over it), again and again until
//     SIGTERM, then exits 0.
//
//   live_helper --exchange NAME OTHER
//     The same with a file of their own, OTHER, swapped with whatever NAME holds in one
//     step (renameat2 with RENAME_EXCHANGE), again and again until SIGTERM, then exits 0.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "live_process.h"

namespace {

volatile sig_atomic_t stopAsked = 0;

void askStop(int) { stopAsked = 1; }

// From here on SIGTERM asks the helper to finish what it does and stop.
void stopOnTerm() {
  struct sigaction action {};
  action.sa_handler = askStop;
  sigemptyset(&action.sa_mask);
  (void)::sigaction(SIGTERM, &action, nullptr);
}

bool writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t put = ::write(fd, bytes, length);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    bytes += put;
    length -= static_cast<std::size_t>(put);
  }
  return true;
}

void pause(long microseconds) {
  timespec time{microseconds / 1000000, (microseconds % 1000000) * 1000};
  while (::nanosleep(&time, &time) != 0 && errno == EINTR && stopAsked == 0) {
  }
}

int append(const char* file, long interval, long tornEvery, const char* report, long tornPause) {
  stopOnTerm();
  struct stat first {};
  if (::stat(file, &first) != 0)
    return 2;
  long written = 0;
  std::string late;
  while (stopAsked == 0) {
    std::string line = siftlist::live::appendedEntry(written + 1);
    int fd = ::open(file, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
      // The name is between two files for an instant only; a node tries again.
      if (errno == ENOENT || errno == EINTR)
        continue;
      return 2;
    }
    timespec openedAt{};
    (void)::clock_gettime(CLOCK_MONOTONIC, &openedAt);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
      return 2;
    bool original = opened.st_dev == first.st_dev && opened.st_ino == first.st_ino;
    struct stat named {};
    if (original && ::stat(file, &named) == 0 &&
        (named.st_dev != first.st_dev || named.st_ino != first.st_ino))
      late += "late " + std::to_string(written + 1) + " " +
              std::to_string(openedAt.tv_sec * 1000000000LL + openedAt.tv_nsec) + "\n";
    bool whole = false;
    if (original && tornEvery > 0 && (written + 1) % tornEvery == 0) {
      std::size_t half = line.size() / 2;
      whole = writeAll(fd, line.data(), half);
      pause(tornPause);
      whole = whole && writeAll(fd, line.data() + half, line.size() - half);
    } else {
      whole = writeAll(fd, line.data(), line.size());
    }
    if (::close(fd) != 0 || !whole)
      return 3;
    ++written;
    pause(interval);
  }
  std::string count = std::to_string(written) + "\n" + late;
  int out = ::open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || !writeAll(out, count.data(), count.size()) || ::close(out) != 0)
    return 4;
  return 0;
}

int replant(const char* target, const char* name) {
  stopOnTerm();
  while (stopAsked == 0) {
    if (::symlink(target, name) != 0 && errno != EEXIST)
      return 2;
  }
  return 0;
}

int renew(const char* name) {
  stopOnTerm();
  std::string fresh = std::string(name) + ".planted";
  while (stopAsked == 0) {
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::close(fd) != 0)
      return 2;
    (void)::rename(fresh.c_str(), name);  // The name may be between two files for an instant.
  }
  (void)::unlink(fresh.c_str());
  return 0;
}

int exchange(const char* name, const char* other) {
  stopOnTerm();
  while (stopAsked == 0) {
    // Fails while NAME is missing; the swapper tries again at once.
    (void)::renameat2(AT_FDCWD, name, AT_FDCWD, other, RENAME_EXCHANGE);
  }
  return 0;
}

int hold(const char* file, long seconds, const char* ready, bool half) {
  int fd = ::open(file, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0)
    return 2;
  std::string line = siftlist::live::appendedEntry(1);
  if (!writeAll(fd, line.data(), half ? line.size() / 2 : line.size()))
    return 3;
  int mark = ::open(ready, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (mark < 0 || ::close(mark) != 0)
    return 4;
  pause(seconds * 1000000);
  return ::close(fd) == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--hold") == 0)
    return hold(argv[2], std::strtol(argv[3], nullptr, 10), argv[4], false);
  if (argc == 5 && std::strcmp(argv[1], "--hold-half") == 0)
    return hold(argv[2], std::strtol(argv[3], nullptr, 10), argv[4], true);
  if (argc == 4 && std::strcmp(argv[1], "--replant") == 0)
    return replant(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "--renew") == 0)
    return renew(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--exchange") == 0)
    return exchange(argv[2], argv[3]);
  if (argc == 5 || argc == 6)
    return append(argv[1], std::strtol(argv[2], nullptr, 10), std::strtol(argv[3], nullptr, 10),
                  argv[4], argc == 6 ? std::strtol(argv[5], nullptr, 10) : 1000);
  return 1;
}
