// The watch on board nodes that write to the download file: when the file is as its writers
// left it, by what the host tells or, where it cannot tell, by the file's stillness.
#include "filter/writer_watch.h"

namespace siftlist {

WriterWatch::WriterWatch(Host& host, ByteSource& input, const DownloadReader& reader)
    : host_(host), input_(input), reader_(reader) {}

bool WriterWatch::quietMoment(const std::function<void()>& takeLines, int holdMilliseconds) {
  return quietNow(takeLines, holdMilliseconds) && lastLineSettled();
}

bool WriterWatch::quietNow(const std::function<void()>& takeLines, int holdMilliseconds) {
  switch (input_.holdOutWriters()) {
    case LockResult::kLocked: {
      // Nobody can add to the file now: what is read is whole, a last line without its line
      // end too, however a write was cut by the read before.
      if (holdMilliseconds > 0)
        host_.sleepMilliseconds(holdMilliseconds);
      takeLines();
      bool waiting = input_.writerWaiting();
      input_.admitWriters();
      return !waiting;
    }
    case LockResult::kBusy:
      return false;
    case LockResult::kUnsupported:
      break;
  }
  // The host can only tell of the moment itself: a writer may have finished a write between
  // the last read and that moment, or begun one since. Only a file that gained nothing across
  // it is as its writers left it.
  std::uint64_t before = reader_.bytesRead();
  WriterState told = input_.writers();
  toldByStillness_ = told == WriterState::kUnknown;
  if (judgeWriters(told) != WriterState::kNone)
    return false;
  takeLines();
  return reader_.bytesRead() == before;
}

WriterState WriterWatch::judgeWriters(WriterState told) {
  if (told != WriterState::kUnknown)
    return told;
  // Where the host cannot tell, a file whose size and modification time have not changed
  // for a while has no writer at work. A file last changed long ago has been still since.
  FileInfo info = input_.describe();
  std::int64_t now = host_.preciseNow();
  if (info.size != stillSize_ || info.modified != stillModified_) {
    stillSize_ = info.size;
    stillModified_ = info.modified;
    stillSince_ = now;
  }
  std::int64_t since = info.modified <= now && info.modified < stillSince_ ? info.modified
                                                                           : stillSince_;
  stillFor_ = now - since;
  return stillFor_ >= kStillNanoseconds ? WriterState::kNone : WriterState::kWriting;
}

bool WriterWatch::lastLineSettled() const {
  // A short stillness cannot tell a node that paused in the middle of an entry from one that
  // is done: an unfinished last line waits for its line end, or for the file to have been
  // still for the whole wait for writers.
  return !toldByStillness_ || !reader_.hasPending() || stillFor_ >= kWriterWaitNanoseconds;
}

}  // namespace siftlist
