// Tests of the text writer: CR LF line ends, bytes in order past its buffer, and every
// failed write, sync or close reported by finish().
#include "host/text_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_host.h"

namespace siftlist {
namespace {

// Records each call it gets; the named calls fail.
class RecordingSink : public ByteSink {
 public:
  struct Log {
    std::vector<std::string> calls;
    std::string bytes;
    std::vector<std::size_t> written;  // The bytes in the file after each write.
  };
  RecordingSink(Log& log, bool failWrite, bool failSync, bool failClose)
      : log_(log), failWrite_(failWrite), failSync_(failSync), failClose_(failClose) {}

  IoResult<> write(const char* bytes, std::size_t count) override {
    log_.calls.push_back("write");
    if (failWrite_)
      return ioFailure(IoStatus::kFailed);
    log_.bytes.append(bytes, count);
    log_.written.push_back(log_.bytes.size());
    return {};
  }
  IoResult<> sync() override {
    log_.calls.push_back("sync");
    if (failSync_)
      return ioFailure(IoStatus::kFailed);
    return {};
  }
  IoResult<> close() override {
    log_.calls.push_back("close");
    if (failClose_)
      return ioFailure(IoStatus::kFailed);
    return {};
  }

 private:
  Log& log_;
  bool failWrite_;
  bool failSync_;
  bool failClose_;
};

TEST(TextWriterTest, EndsLinesWithCrLfAndWritesBytesAsTheyAre) {
  FakeHost host;
  host.addDirectory("/board");
  IoResult<std::unique_ptr<ByteSink>> sink = host.createNew(HostPath("/board/DOWNLOAD.$$$"));
  ASSERT_TRUE(sink);
  TextWriter writer(std::move(*sink));
  writer.writeLine("DLOAD.LST,entry");
  writer.writeLine("");
  writer.writeLine("ends in blank ");
  writer.writeBytes("A.ZIP        ");
  writer.writeBytes("\n\r");
  EXPECT_TRUE(writer.finish(true));
  EXPECT_EQ(host.fileContent("/board/DOWNLOAD.$$$"),
            "DLOAD.LST,entry\r\n\r\nends in blank \r\nA.ZIP        \n\r");
}

TEST(TextWriterTest, KeepsEveryByteInOrderPastItsBuffer) {
  FakeHost host;
  host.addDirectory("/board");
  IoResult<std::unique_ptr<ByteSink>> sink = host.createNew(HostPath("/board/DOWNLOAD.$$$"));
  ASSERT_TRUE(sink);
  TextWriter writer(std::move(*sink));
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    std::string line = std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x');
    writer.writeLine(line);
    expected += line + "\r\n";
    if (i == 5000) {
      // One write larger than the buffer, in the middle of buffered lines.
      std::string big(600000, 'b');
      writer.writeBytes(big);
      expected += big;
    }
  }
  EXPECT_TRUE(writer.finish(false));
  EXPECT_EQ(host.fileContent("/board/DOWNLOAD.$$$"), expected);
}

// The file gets whole blocks, however the bytes come: after each write it holds a whole
// number of blocks, until the last, so what reaches it by any moment depends on the bytes
// alone. Byte by byte and in runs larger than two blocks give the same file.
TEST(TextWriterTest, WritesWholeBlocksHoweverTheBytesCome) {
  constexpr std::size_t kBlock = std::size_t{256} * 1024;
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < 3 * kBlock + 1234; ++i)
    bytes += std::to_string(i) + ",DESC," + std::string(i % 61, 'x') + "\r\n";
  const std::size_t kCallSizes[] = {1, 7, 1000, kBlock - 1, kBlock, 2 * kBlock + 5};
  for (std::size_t size : kCallSizes) {
    SCOPED_TRACE("calls of " + std::to_string(size) + " bytes");
    RecordingSink::Log log;
    {
      TextWriter writer(std::make_unique<RecordingSink>(log, false, false, false));
      for (std::size_t at = 0; at < bytes.size(); at += size)
        writer.writeBytes(std::string_view(bytes).substr(at, size));
      EXPECT_TRUE(writer.finish(false));
    }
    EXPECT_TRUE(log.bytes == bytes);
    ASSERT_FALSE(log.written.empty());
    for (std::size_t i = 0; i + 1 < log.written.size(); ++i)
      EXPECT_EQ(log.written[i] % kBlock, 0u) << "after write " << i;
  }
}

struct FinishCase {
  const char* name;
  bool failWrite;
  bool failSync;
  bool failClose;
  bool durable;
  bool finished;
  const char* calls;
};

constexpr FinishCase kFinishCases[] = {
    {"durable", false, false, false, true, true, "write sync close"},
    {"not durable: no sync", false, false, false, false, true, "write close"},
    {"write fails: closed, not synced", true, false, false, true, false, "write close"},
    {"sync fails", false, true, false, true, false, "write sync close"},
    {"sync would fail but is not asked", false, true, false, false, true, "write close"},
    {"close fails", false, false, true, false, false, "write close"},
    {"close fails after a sync", false, false, true, true, false, "write sync close"},
};

std::string joined(const std::vector<std::string>& calls) {
  std::string text;
  for (const std::string& call : calls)
    text += (text.empty() ? "" : " ") + call;
  return text;
}

TEST(TextWriterTest, FinishReportsEveryFailure) {
  for (const FinishCase& row : kFinishCases) {
    SCOPED_TRACE(row.name);
    RecordingSink::Log log;
    TextWriter writer(
        std::make_unique<RecordingSink>(log, row.failWrite, row.failSync, row.failClose));
    writer.writeLine("entry");
    EXPECT_EQ(writer.finish(row.durable).has_value(), row.finished);
    EXPECT_EQ(joined(log.calls), row.calls);
    // Asked again, it gives the same answer and touches the file no more.
    EXPECT_EQ(writer.finish(row.durable).has_value(), row.finished);
    EXPECT_EQ(joined(log.calls), row.calls);
  }
}

TEST(TextWriterTest, FailedWriteIsNeverRetried) {
  RecordingSink::Log log;
  TextWriter writer(std::make_unique<RecordingSink>(log, true, false, false));
  for (int i = 0; i < 10000; ++i)
    writer.writeLine(std::string(100, 'x'));  // Four times the buffer.
  writer.writeBytes(std::string(600000, 'y'));
  EXPECT_FALSE(writer.finish(true));
  EXPECT_EQ(joined(log.calls), "write close");
}

TEST(TextWriterTest, ClosesTheFileWhenNeverFinished) {
  RecordingSink::Log log;
  {
    TextWriter writer(std::make_unique<RecordingSink>(log, false, false, false));
    writer.writeLine("entry");
  }
  EXPECT_EQ(joined(log.calls), "write close");
  EXPECT_EQ(log.bytes, "entry\r\n");
}

// A writer asked to drop what it holds when it goes unfinished leaves the file as the blocks
// written before: whole blocks reached it, the rest does not.
TEST(TextWriterTest, DropsWhatItStillHoldsWhenNeverFinishedIfAsked) {
  RecordingSink::Log log;
  std::string block(256 * 1024, 'x');
  {
    TextWriter writer(std::make_unique<RecordingSink>(log, false, false, false),
                      TextWriter::Unfinished::kDrop);
    writer.writeBytes(block);
    writer.writeLine("entry");
  }
  EXPECT_EQ(joined(log.calls), "write close");
  EXPECT_EQ(log.bytes, block);
}

// Each failure through the host comes back from finish() with the host's refusal.
TEST(TextWriterTest, FailuresThroughTheHost) {
  for (const char* failure : {"write", "sync", "close"}) {
    SCOPED_TRACE(failure);
    FakeHost host;
    host.addDirectory("/board");
    host.failures.insert(std::string(failure) + " /board/DOWNLOAD.$$$");
    IoResult<std::unique_ptr<ByteSink>> sink = host.createNew(HostPath("/board/DOWNLOAD.$$$"));
    ASSERT_TRUE(sink);
    TextWriter writer(std::move(*sink));
    writer.writeLine("entry");
    IoResult<> finished = writer.finish(true);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().status, IoStatus::kFailed);
    ASSERT_TRUE(finished.error().refusal);
    EXPECT_EQ(finished.error().refusal->path.text(), "/board/DOWNLOAD.$$$");
    EXPECT_EQ(finished.error().refusal->reason, "Input/output error");
    EXPECT_EQ(host.operations, (std::vector<std::string>{"create /board/DOWNLOAD.$$$",
                                                         "close /board/DOWNLOAD.$$$"}));
  }
}

TEST(TextWriterTest, TheFirstFailureSpeaksAtItsFinish) {
  // A write that fails early, and a close that fails after it: the write's refusal is what
  // made the file fail, and the reason finish() gives.
  FakeHost host;
  host.addDirectory("/board");
  host.failures.insert("write /board/DLX.$$$");
  host.reasons["write /board/DLX.$$$"] = "No space left on device";
  host.failures.insert("close /board/DLX.$$$");
  IoResult<std::unique_ptr<ByteSink>> sink = host.createNew(HostPath("/board/DLX.$$$"));
  ASSERT_TRUE(sink);
  TextWriter writer(std::move(*sink));
  writer.writeBytes(std::string(300000, 'x'));  // More than one block: written at once.
  IoResult<> finished = writer.finish(false);
  ASSERT_FALSE(finished);
  ASSERT_TRUE(finished.error().refusal);
  EXPECT_EQ(finished.error().refusal->path.text(), "/board/DLX.$$$");
  EXPECT_EQ(finished.error().refusal->reason, "No space left on device");
  // Asked again, the same failure.
  IoResult<> again = writer.finish(false);
  ASSERT_FALSE(again);
  ASSERT_TRUE(again.error().refusal);
  EXPECT_EQ(again.error().refusal->reason, "No space left on device");
}

}  // namespace
}  // namespace siftlist
