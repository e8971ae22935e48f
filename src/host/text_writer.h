// Writes a DOS text file, or raw records, and says whether every byte reached the file.
#ifndef SIFTLIST_HOST_TEXT_WRITER_H_
#define SIFTLIST_HOST_TEXT_WRITER_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

namespace siftlist {

/// Buffers writes to a file. A failed write is remembered, never retried, and reported by
/// finish(), which also catches a failure that shows only at close, and hands back the
/// refusal that made the file fail.
class TextWriter {
 public:
  /// What a writer that goes without finish() does with the bytes it still holds: writes
  /// them out before it closes the file, or drops them, so that a file whose step failed
  /// stays as the blocks written before the failure left it.
  enum class Unfinished { kWriteOut, kDrop };

  explicit TextWriter(std::unique_ptr<ByteSink> sink,
                      Unfinished unfinished = Unfinished::kWriteOut);
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  /// Writes the line followed by CR LF.
  void writeLine(std::string_view line);
  /// Writes the bytes as they are.
  void writeBytes(std::string_view bytes);

  /// Writes out what is buffered, syncs it to disk when `durable`, and closes the file.
  /// Succeeds when every write, the sync and the close succeeded; else the first failure.
  IoResult<> finish(bool durable);

 private:
  void flush();

  void fail(IoError error);

  std::unique_ptr<ByteSink> sink_;
  Unfinished unfinished_;
  std::optional<IoError> failure_;  // What made the file fail, once it failed.
  std::string buffer_;
  bool finished_ = false;
};

}  // namespace siftlist

#endif  // SIFTLIST_HOST_TEXT_WRITER_H_
