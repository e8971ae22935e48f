// Tests of the line reader: the board's DOS text rules at every read limit, across the
// reader's blocks and short reads, and the end of input by a read error.
#include "host/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fake_host.h"

namespace siftlist {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kNever = static_cast<std::size_t>(-1);

// Hands out the content at most `chunk` bytes a read, as a pipe or a slow disk may, and
// fails every read from byte `failAt` on.
class ChunkedSource : public ByteSource {
 public:
  ChunkedSource(std::string_view content, std::size_t chunk, std::size_t failAt = kNever)
      : content_(content), chunk_(chunk), failAt_(failAt) {}

  IoResult<std::size_t> read(char* buffer, std::size_t capacity) override {
    if (position_ >= failAt_)
      return ioFailure(IoStatus::kFailed);
    std::size_t got =
        std::min({capacity, chunk_, content_.size() - position_, failAt_ - position_});
    std::memcpy(buffer, content_.data() + position_, got);
    position_ += got;
    return got;
  }
  IoResult<std::size_t> readAt(std::uint64_t, char*, std::size_t) override {
    return ioFailure(IoStatus::kFailed);
  }
  IoResult<> seek(std::uint64_t) override { return ioFailure(IoStatus::kFailed); }

 private:
  std::string_view content_;
  std::size_t chunk_;
  std::size_t failAt_;
  std::size_t position_ = 0;
};

// Every line the reader gives, each followed by "\n": a line never holds a LF, so the
// text shows exactly where each read ended, empty reads included.
std::string readLines(ByteSource& source, std::size_t limit) {
  LineReader reader(source, limit);
  std::string lines;
  std::string_view line;
  while (reader.next(line)) {
    lines.append(line);
    lines += '\n';
  }
  EXPECT_FALSE(reader.failed());
  return lines;
}

// The DOS text rules one character at a time, as plainly as they can be said.
std::string referenceLines(std::string_view content, std::size_t limit) {
  content = content.substr(0, content.find('\x1a'));
  std::string text;
  for (char c : content) {
    if (c != '\r')
      text += c;
  }
  std::string lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t taken = 0;
    while (i < text.size() && text[i] != '\n' && taken < limit) {
      lines += text[i++];
      ++taken;
    }
    if (i < text.size() && text[i] == '\n' && taken < limit)
      ++i;
    lines += '\n';
  }
  return lines;
}

// Reads `content` whole and in chunks of many sizes; every way must give `expected`.
void expectLines(std::string_view content, std::size_t limit, const std::string& expected) {
  constexpr std::size_t kChunks[] = {1, 2, 3, 7, 64, 79, 80, 81, 125, 126, 127, 1 << 20};
  for (std::size_t chunk : kChunks) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    ChunkedSource source(content, chunk);
    EXPECT_EQ(readLines(source, limit), expected);
  }
}

struct TextCase {
  std::string_view content;
  std::string_view lines;  // Each line read, followed by "\n".
};

// Short lines read the same at every limit.
constexpr TextCase kTextCases[] = {
    {"PCBOARD\r\nDAT\r\n", "PCBOARD\nDAT\n"},
    {"unix\nlines\n", "unix\nlines\n"},
    {"no final\r\nline end", "no final\nline end\n"},
    {"C:\\FI\rLES\\\r\r\n\rDL1\n", "C:\\FILES\\\nDL1\n"},  // CR dropped anywhere.
    {"last CR\r", "last CR\n"},
    {"\r\n\n\r\n", "\n\n\n"},  // Empty lines are reads too.
    {"\n", "\n"},
    {"", ""},
    {"\r\r\r", ""},                       // Nothing but CRs holds no character.
    {"kept\r\n\032after\r\n", "kept\n"},  // \032 is Ctrl-Z.
    {"cut\032off\r\nmore\n", "cut\n"},
    {"\032everything\n", ""},
    {"cr then\r\032\n", "cr then\n"},
    {"\xff\x80 high bytes\t kept \n", "\xff\x80 high bytes\t kept \n"},
};

TEST(LineReaderTest, FollowsDosTextRulesAtEveryLimit) {
  constexpr std::size_t kLimits[] = {80, LineReader::kBoardFileLimit, LineReader::kWholeLines};
  for (const TextCase& row : kTextCases) {
    for (std::size_t limit : kLimits) {
      SCOPED_TRACE(testing::PrintToString(std::string(row.content)) + " limit " +
                   std::to_string(limit));
      expectLines(row.content, limit, std::string(row.lines));
    }
  }
}

// In these cases '#' stands for limit - 1 characters, so "#y" is a line of exactly the limit.
struct LimitCase {
  std::string_view content;
  std::string_view lines;
};

constexpr LimitCase kLimitCases[] = {
    {"#\r\nnext\r\n", "#\nnext\n"},      // One short of the limit: a plain line.
    {"#y\r\nnext\r\n", "#y\n\nnext\n"},  // Exactly the limit: an empty read follows.
    {"#y\nnext\n", "#y\n\nnext\n"},
    {"#yz\r\nnext\r\n", "#y\nz\nnext\n"},  // One more: cut.
    {"#y#y#yzz\r\n", "#y\n#y\n#y\nzz\n"},  // Cut several times.
    {"#y#y\r\n", "#y\n#y\n\n"},
    {"#y", "#y\n"},  // At the end of the file no empty read.
    {"#y\032\r\n", "#y\n"},
    {"#y\r\r\r\n", "#y\n\n"},                  // The CRs after the limit are dropped.
    {"\r#\r\ry\r\nnext\r\n", "#y\n\nnext\n"},  // CRs do not count towards the limit.
    {"#y\r\032", "#y\n"},
    {"#yz\032", "#y\nz\n"},
};

std::string expand(std::string_view text, std::size_t limit) {
  std::string result;
  for (char c : text) {
    if (c == '#')
      result.append(limit - 1, 'x');
    else
      result += c;
  }
  return result;
}

TEST(LineReaderTest, CutsLinesAtTheLimit) {
  for (std::size_t limit : {std::size_t{80}, LineReader::kBoardFileLimit}) {
    for (const LimitCase& row : kLimitCases) {
      SCOPED_TRACE(std::string(row.content) + " limit " + std::to_string(limit));
      std::string content = expand(row.content, limit);
      std::string expected = expand(row.lines, limit);
      ASSERT_EQ(referenceLines(content, limit), expected);  // The table itself is right.
      expectLines(content, limit, expected);
    }
  }
}

TEST(LineReaderTest, WholeLinesAreNeverCut) {
  std::string content = std::string(300000, 'x') + "\r\nshort\r\n" + std::string(126, 'y');
  expectLines(content, LineReader::kWholeLines,
              std::string(300000, 'x') + "\nshort\n" + std::string(126, 'y') + "\n");
}

// A generated file of lines of every length up to past two blocks, CRs scattered and CR LF
// pairs falling on block edges, read through the host in the reader's own blocks.
std::string generatedFile() {
  std::string content;
  unsigned seed = 7;
  auto nextRandom = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fffu;
  };
  for (int line = 0; content.size() < 900000; ++line) {
    std::size_t length = line % 50 == 49 ? 270000 + nextRandom() : nextRandom() % 300;
    for (std::size_t i = 0; i < length; ++i)
      content += nextRandom() % 40 == 0 ? '\r' : static_cast<char>('a' + i % 26);
    content += nextRandom() % 3 == 0 ? "\n" : "\r\n";
  }
  return content;
}

TEST(LineReaderTest, ReadsAcrossBlocksAsTheRulesSay) {
  const std::string content = generatedFile();
  FakeHost host;
  host.addFile("/board/DLOAD.LST", content);
  for (std::size_t limit :
       {std::size_t{80}, LineReader::kBoardFileLimit, LineReader::kWholeLines}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    std::string expected = referenceLines(content, limit);
    IoResult<std::unique_ptr<ByteSource>> source = host.openRead(HostPath("/board/DLOAD.LST"));
    ASSERT_TRUE(source);
    EXPECT_EQ(readLines(**source, limit), expected);
    ChunkedSource oddReads(content, 65521);
    EXPECT_EQ(readLines(oddReads, limit), expected);
  }
}

TEST(LineReaderTest, CrLfSplitAcrossTwoBlocks) {
  // The reader asks for 256 KiB a read: the CR is the last byte of the first block.
  constexpr std::size_t kBlock = 256 * 1024;
  std::string content = std::string(kBlock - 1, 'a') + "\r\n" + "second\r\n";
  FakeHost host;
  host.addFile("/board/DLOAD.LST", content);
  IoResult<std::unique_ptr<ByteSource>> source = host.openRead(HostPath("/board/DLOAD.LST"));
  ASSERT_TRUE(source);
  EXPECT_EQ(readLines(**source, LineReader::kWholeLines),
            std::string(kBlock - 1, 'a') + "\nsecond\n");
}

TEST(LineReaderTest, ReadErrorEndsTheInputAndIsReported) {
  struct ErrorCase {
    std::size_t failAt;
    std::string_view lines;
  };
  constexpr std::string_view kContent = "first\r\nsecond\r\nthird\r\n";
  constexpr ErrorCase kCases[] = {{0, ""}, {7, "first\n"}, {15, "first\nsecond\n"}};
  for (const ErrorCase& row : kCases) {
    SCOPED_TRACE("fails at " + std::to_string(row.failAt));
    ChunkedSource source(kContent, 3, row.failAt);
    LineReader reader(source, LineReader::kBoardFileLimit);
    std::string lines;
    std::string_view line;
    while (reader.next(line)) {
      lines.append(line);
      lines += '\n';
    }
    EXPECT_EQ(lines, row.lines);
    EXPECT_TRUE(reader.failed());
    EXPECT_FALSE(reader.next(line));  // The input stays ended.
    EXPECT_TRUE(reader.failed());
  }
}

// The read that failed is the reader's failure, with the host's refusal for the message.
TEST(LineReaderTest, FailedReadThroughTheHost) {
  FakeHost host;
  host.addFile("/board/DLOAD.LST", "entry\r\n");
  host.failures.insert("read /board/DLOAD.LST");
  host.reasons["read /board/DLOAD.LST"] = "Stale file handle";
  IoResult<std::unique_ptr<ByteSource>> source = host.openRead(HostPath("/board/DLOAD.LST"));
  ASSERT_TRUE(source);
  LineReader reader(**source, 80);
  EXPECT_EQ(reader.nextOrEmpty(), "");
  ASSERT_TRUE(reader.failed());
  EXPECT_EQ(reader.failure().status, IoStatus::kFailed);
  ASSERT_TRUE(reader.failure().refusal);
  EXPECT_EQ(reader.failure().refusal->path.text(), "/board/DLOAD.LST");
  EXPECT_EQ(reader.failure().refusal->reason, "Stale file handle");
}

TEST(LineReaderTest, NextOrEmptyCopiesEachLine) {
  ChunkedSource source("PCBOARD\r\n\r\nDAT", 4);
  LineReader reader(source, LineReader::kBoardFileLimit);
  std::string first = reader.nextOrEmpty();
  std::string second = reader.nextOrEmpty();
  std::string third = reader.nextOrEmpty();
  EXPECT_EQ(first, "PCBOARD");
  EXPECT_EQ(second, "");
  EXPECT_EQ(third, "DAT");
  EXPECT_EQ(reader.nextOrEmpty(), "");
  EXPECT_FALSE(reader.failed());
}

}  // namespace
}  // namespace siftlist
