// Writes a DOS text file, or raw records, and says whether every byte reached the file.
#include "host/text_writer.h"

#include <utility>

namespace siftlist {
namespace {

constexpr std::size_t kBlockSize = std::size_t{256} * 1024;

}  // namespace

TextWriter::TextWriter(std::unique_ptr<ByteSink> sink, Unfinished unfinished)
    : sink_(std::move(sink)), unfinished_(unfinished) {
  buffer_.reserve(kBlockSize);
}

TextWriter::~TextWriter() {
  if (finished_)
    return;
  // Only reached on a path that has already failed.
  if (unfinished_ == Unfinished::kDrop)
    buffer_.clear();
  (void)finish(false);
}

void TextWriter::fail(IoError error) {
  // The first failure is what made the file fail; what fails after it follows from it.
  if (!failure_)
    failure_ = std::move(error);
}

void TextWriter::flush() {
  if (!failure_ && !buffer_.empty()) {
    if (IoResult<> written = sink_->write(buffer_.data(), buffer_.size()); !written)
      fail(std::move(written).error());
  }
  buffer_.clear();
}

void TextWriter::writeBytes(std::string_view bytes) {
  // The file gets whole blocks, however the bytes came: what reaches it by any moment
  // depends on the bytes written alone, not on how many calls brought them.
  if (buffer_.size() + bytes.size() < kBlockSize) {
    buffer_.append(bytes);
    return;
  }
  std::size_t fill = kBlockSize - buffer_.size();
  buffer_.append(bytes.substr(0, fill));
  flush();
  bytes.remove_prefix(fill);
  std::size_t whole = bytes.size() - bytes.size() % kBlockSize;
  if (whole > 0 && !failure_) {
    if (IoResult<> written = sink_->write(bytes.data(), whole); !written)
      fail(std::move(written).error());
  }
  buffer_.append(bytes.substr(whole));
}

void TextWriter::writeLine(std::string_view line) {
  writeBytes(line);
  writeBytes("\r\n");
}

IoResult<> TextWriter::finish(bool durable) {
  if (!finished_) {
    finished_ = true;
    flush();
    if (!failure_ && durable) {
      if (IoResult<> synced = sink_->sync(); !synced)
        fail(std::move(synced).error());
    }
    if (IoResult<> closed = sink_->close(); !closed)
      fail(std::move(closed).error());
  }
  if (failure_)
    return unexpected(*failure_);
  return {};
}

}  // namespace siftlist
