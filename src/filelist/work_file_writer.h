// Writes one of the list's work files (DLX.$$$, DLX.SRT, DLXALIAS.$$$, DLXALIAS.SRT) so
// that a step which fails before it finished the file leaves the file as the blocks written
// before the failure left it.
#ifndef SIFTLIST_FILELIST_WORK_FILE_WRITER_H_
#define SIFTLIST_FILELIST_WORK_FILE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "host/host.h"
#include "host/text_writer.h"

namespace siftlist {

/// A TextWriter over a work file. A writer that goes without finish() (its step failed and
/// handed the failure up) drops what it still holds and only closes the file: the file is
/// left as it stood when the step failed, not completed with names the failed step had only
/// begun to take.
class WorkFileWriter {
 public:
  explicit WorkFileWriter(std::unique_ptr<ByteSink> file)
      : WorkFileWriter(std::make_unique<DroppingSink>(std::move(file))) {}
  ~WorkFileWriter() {
    if (!finished_)
      file_->drop();  // The writer, going after this, then only closes the file.
  }
  WorkFileWriter(const WorkFileWriter&) = delete;
  WorkFileWriter& operator=(const WorkFileWriter&) = delete;

  void writeLine(std::string_view line) { writer_.writeLine(line); }
  void writeBytes(std::string_view bytes) { writer_.writeBytes(bytes); }
  /// As TextWriter::finish: everything written reaches the file, or the first failure.
  IoResult<> finish(bool durable) {
    finished_ = true;
    return writer_.finish(durable);
  }

 private:
  // The work file as the writer reaches it; once dropped, nothing more is written or synced.
  class DroppingSink final : public ByteSink {
   public:
    explicit DroppingSink(std::unique_ptr<ByteSink> file) : file_(std::move(file)) {}
    void drop() { dropped_ = true; }
    IoResult<> write(const char* bytes, std::size_t count) override {
      if (dropped_)
        return {};
      return file_->write(bytes, count);
    }
    IoResult<> sync() override {
      if (dropped_)
        return {};
      return file_->sync();
    }
    IoResult<> close() override { return file_->close(); }
    FileInfo describe() override { return file_->describe(); }

   private:
    std::unique_ptr<ByteSink> file_;
    bool dropped_ = false;
  };

  explicit WorkFileWriter(std::unique_ptr<DroppingSink> file)
      : file_(file.get()), writer_(std::move(file)) {}

  DroppingSink* file_;  // Owned by the writer.
  TextWriter writer_;
  bool finished_ = false;
};

}  // namespace siftlist

#endif  // SIFTLIST_FILELIST_WORK_FILE_WRITER_H_
