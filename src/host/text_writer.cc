// Writes a DOS text file, or raw records, and says whether every byte reached the file.
#include "host/text_writer.h"

namespace siftlist {
namespace {

constexpr std::size_t kBlockSize = std::size_t{256} * 1024;

}  // namespace

TextWriter::TextWriter(Host& host, std::unique_ptr<ByteSink> sink)
    : host_(host), sink_(std::move(sink)) {
  buffer_.reserve(kBlockSize);
}

TextWriter::~TextWriter() {
  if (!finished_)
    (void)finish(false);  // Only reached on a path that has already failed.
}

void TextWriter::fail() {
  failed_ = true;
  refusal_ = host_.lastRefusal();
}

void TextWriter::flush() {
  if (!failed_ && !buffer_.empty() && sink_->write(buffer_.data(), buffer_.size()) != IoStatus::kOk)
    fail();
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
  if (whole > 0 && !failed_ && sink_->write(bytes.data(), whole) != IoStatus::kOk)
    fail();
  buffer_.append(bytes.substr(whole));
}

void TextWriter::writeLine(std::string_view line) {
  writeBytes(line);
  writeBytes("\r\n");
}

bool TextWriter::finish(bool durable) {
  if (finished_)
    return !failed_;
  finished_ = true;
  flush();
  if (!failed_ && durable && sink_->sync() != IoStatus::kOk)
    fail();
  if (sink_->close() != IoStatus::kOk)
    fail();
  // The run may have met other refusals since the file failed; the file's own speaks.
  if (failed_)
    host_.noteRefusal(refusal_);
  return !failed_;
}

}  // namespace siftlist
