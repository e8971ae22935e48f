// Tests of the download file reader: whole lines, the Ctrl-Z end mark, and entries that
// arrive after the reader reached the end.
#include "filter/download_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_host.h"

namespace siftlist {
namespace {

constexpr char kPath[] = "/board/DLOAD.LST";

// Every complete line the reader gives now, a long one joined from its head and pieces; the
// start of a long line whose end has not come yet goes to `started`.
std::vector<std::string> linesNow(DownloadReader& reader, std::string* started = nullptr) {
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(line)) {
    std::string whole(line);
    bool ended = !reader.inLongLine();
    std::string_view piece;
    while (!ended && reader.nextPiece(piece, ended))
      whole += piece;
    if (!ended) {
      if (started != nullptr)
        *started = whole;
      break;
    }
    lines.push_back(whole);
  }
  return lines;
}

// A line as the filter takes it: its bytes and the part its entry is judged by.
struct Taken {
  std::string line;
  std::string judged;
  bool operator==(const Taken&) const = default;
};

// Takes the line that next() gives, a long one joined from its head and pieces; false at the
// end of what the file holds now, or where a long line's end has not come yet.
bool takeOne(DownloadReader& reader, std::vector<Taken>& taken) {
  std::string_view line;
  if (!reader.next(line))
    return false;
  Taken one{std::string(line), std::string(line)};
  if (reader.inLongLine()) {
    one.judged = one.line.substr(0, one.line.rfind(',') + 1);
    bool ended = false;
    std::string_view piece;
    while (!ended && reader.nextPiece(piece, ended))
      one.line += piece;
    if (!ended)
      return false;
  }
  taken.push_back(one);
  return true;
}

// Every line of the file, taken in runs through nextSpan where the reader offers one and
// one by one where it does not, or always one by one.
std::vector<Taken> takeAll(const std::string& content, bool inRuns) {
  FakeHost host;
  host.addFile(kPath, content);
  IoResult<std::unique_ptr<ByteSource>> source = host.openRead(HostPath(kPath));
  EXPECT_TRUE(source);
  DownloadReader reader(**source);
  std::vector<Taken> taken;
  for (;;) {
    std::string_view span;
    if (inRuns && reader.nextSpan(span)) {
      forEachSpanLine(span, [&](std::string_view line, std::string_view judged) {
        taken.push_back(Taken{std::string(line), std::string(judged)});
      });
      continue;
    }
    if (!takeOne(reader, taken))
      break;
  }
  std::string_view last;
  if (reader.takePending(last))
    taken.push_back(Taken{"(pending) " + std::string(last), ""});
  EXPECT_FALSE(reader.failed());
  return taken;
}

std::string pending(DownloadReader& reader, const std::string& started = "") {
  std::string_view line;
  return reader.takePending(line) ? started + std::string(line) : std::string("(none)");
}

TEST(DownloadReaderTest, ReadsLinesAndTheEndMark) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> lines;
    const char* pending;  // The last line without its LF.
  };
  const std::string wide(300000, 'w');
  const Case kCases[] = {
      {"CR LF and LF", "A\r\nB\n", {"A", "B"}, "(none)"},
      {"a line without its LF waits", "A\nB", {"A"}, "B"},
      {"a CR anywhere is dropped", "A\rB\r\r\nC\r", {"AB"}, "C"},
      {"a lone CR is no line", "A\r\n\r", {"A"}, "(none)"},
      {"Ctrl-Z inside a line",
       "A\nB\x1a"
       "C\n",
       {"A",
        "B\x1a"
        "C"},
       "(none)"},
      {"Ctrl-Z with an entry after it", "A\n\x1a\r\nB\n", {"A", "\x1a", "B"}, "(none)"},
      {"Ctrl-Z after the last line end", "A\r\n\x1a", {"A"}, "(none)"},
      {"Ctrl-Z, CR and LF after the mark", "A\r\n\x1a\r\n\x1a\x1a\n", {"A"}, "(none)"},
      {"Ctrl-Z right after a line", "A\r\nB\x1a\r\n", {"A"}, "B"},
      {"only the mark", "\x1a", {}, "(none)"},
      {"an entry after the mark, no LF", "A\n\x1aX", {"A"}, "\x1aX"},
      {"a line longer than a block", wide + "\r\n" + wide, {wide}, wide.c_str()},
      {"an empty file", "", {}, "(none)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    host.addFile(kPath, c.content);
    IoResult<std::unique_ptr<ByteSource>> source = host.openRead(HostPath(kPath));
    ASSERT_TRUE(source);
    DownloadReader reader(**source);
    std::string started;
    EXPECT_EQ(linesNow(reader, &started), c.lines);
    EXPECT_EQ(pending(reader, started), c.pending);
    EXPECT_FALSE(reader.failed());
  }
}

// Lines taken in runs are the lines next() gives, judged by the same part, on files that mix
// plain entries with every kind of line the reader treats apart: CRs inside lines, Ctrl-Z
// inside a line, as an end mark and before entries, lines about the head's length, and
// lines across the reader's buffer.
TEST(DownloadReaderTest, LinesTakenInRunsAreTheLinesTakenOneByOne) {
  const std::string head(kLineHeadBytes - 6, 'h');
  const std::vector<std::string> kPieces = {
      "1,DESC,01-01-1999,100,A.ZIP,X\r\n",
      "2,B\n",
      "\r",
      "\n",
      "C\rD\n",
      "\x1a",
      "\x1a\r\n",
      std::string("E\x1a") + "F\n",
      head + ",a,b,\r\n",
      head + ",a,b,c\r\n",
      head + ",a,b,cd\r\n",
      head + ",a,b,cd,\n",
      head + "," + head + "\r\n",
      std::string(300000, 'w') + "\r\n",
  };
  std::uint32_t state = 7;
  auto below = [&](std::size_t bound) {
    state = state * 1103515245u + 12345u;
    return static_cast<std::size_t>((state >> 8) & 0xffffffu) % bound;
  };
  for (int file = 0; file < 60; ++file) {
    SCOPED_TRACE("file " + std::to_string(file));
    std::string content;
    std::size_t pieces = 1 + below(file < 30 ? 40 : 400);
    for (std::size_t i = 0; i < pieces; ++i) {
      // Mostly plain entries, so that runs of them cross the reader's buffer.
      std::size_t pick = below(4) != 0 ? 0 : below(kPieces.size());
      content += kPieces[pick];
      if (pick == 0 && below(2) == 0)
        content += std::string(below(3000), 'p') + "\r\n";
    }
    if (below(2) == 0)
      content += "9,LAST";
    std::vector<Taken> oneByOne = takeAll(content, false);
    std::vector<Taken> inRuns = takeAll(content, true);
    ASSERT_EQ(inRuns.size(), oneByOne.size());
    for (std::size_t i = 0; i < inRuns.size(); ++i)
      ASSERT_TRUE(inRuns[i] == oneByOne[i])
          << "line " << i << ": " << oneByOne[i].line.substr(0, 80);
  }
}

// A line longer than its head comes as the head, then pieces that never hold more than the
// reader's buffer, whatever the line's length; a CR is dropped in a piece as anywhere.
TEST(DownloadReaderTest, ALongLineComesAsItsHeadThenPieces) {
  const std::string head(kLineHeadBytes, 'h');
  struct Case {
    const char* what;
    std::string line;  // As it stands in the file, before its LF.
    bool longer;
    std::string read;  // The line as the reader gives it, joined.
  };
  const std::string rest = std::string(3 * 1024 * 1024, 'r') + "\r" + "\x1a" + "z";
  const Case kCases[] = {
      {"exactly the head", head, false, head},
      {"the head and its CR", head + "\r", false, head},
      {"one byte more", head + "x", true, head + "x"},
      {"megabytes more, a CR and a Ctrl-Z among them", head + rest, true,
       head + std::string(3 * 1024 * 1024, 'r') + "\x1a" + "z"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    host.addFile(kPath, "A\r\n" + c.line + "\nB\r\n");
    IoResult<std::unique_ptr<ByteSource>> source = host.openRead(HostPath(kPath));
    ASSERT_TRUE(source);
    DownloadReader reader(**source);
    std::string_view line;
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "A");
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(reader.inLongLine(), c.longer);
    EXPECT_EQ(line.size(), kLineHeadBytes);
    std::string whole(line);
    std::size_t largest = 0;
    bool ended = !c.longer;
    std::string_view piece;
    while (!ended && reader.nextPiece(piece, ended)) {
      whole += piece;
      largest = std::max(largest, piece.size());
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(whole == c.read) << whole.size() << " bytes, " << c.read.size() << " wanted";
    EXPECT_LE(largest, std::size_t{256} * 1024);
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "B");
    EXPECT_FALSE(reader.next(line));
  }
}

// A long line still being written: its pieces come as they arrive, and one taken as the last
// line ends it; its LF arriving later makes no entry.
TEST(DownloadReaderTest, ALongLineWithoutItsEndIsTakenAsTheLastLine) {
  FakeHost host;
  host.addFile(kPath, std::string(kLineHeadBytes + 10, 'x'));
  IoResult<std::unique_ptr<ByteSource>> source = host.openRead(HostPath(kPath));
  ASSERT_TRUE(source);
  DownloadReader reader(**source);
  std::string started;
  EXPECT_EQ(linesNow(reader, &started), std::vector<std::string>{});
  EXPECT_TRUE(reader.hasPending());
  host.appendToFile(kPath, "yy");
  std::string_view piece;
  bool ended = true;
  ASSERT_TRUE(reader.nextPiece(piece, ended));
  EXPECT_FALSE(ended);
  started += piece;
  EXPECT_EQ(pending(reader, started), std::string(kLineHeadBytes + 10, 'x') + "yy");
  EXPECT_FALSE(reader.inLongLine());
  host.appendToFile(kPath, "\r\nNEXT\n");
  EXPECT_EQ(linesNow(reader), std::vector<std::string>{"NEXT"});
}

// A board node appends while the reader is at the end: the reader goes on from there, a
// line cut by the end is joined with its rest, and an end mark with entries after it goes.
TEST(DownloadReaderTest, GoesOnWithWhatIsAppended) {
  struct Case {
    const char* what;
    const char* first;
    const char* appended;
    std::vector<std::string> before;
    std::vector<std::string> after;
  };
  const Case kCases[] = {
      {"whole lines", "A\r\n", "B\r\nC\r\n", {"A"}, {"B", "C"}},
      {"a line written in two parts", "A\r\nB,DE", "SC\r\n", {"A"}, {"B,DESC"}},
      {"a CR LF split", "A\r", "\nB\n", {}, {"A", "B"}},
      {"after the end mark", "A\r\n\x1a", "B\r\n", {"A"}, {"B"}},
      {"after two Ctrl-Z of the mark", "A\r\n\x1a\x1a", "B\r\n", {"A"}, {"B"}},
      {"more of the mark", "A\r\n\x1a", "\x1a\r\n", {"A"}, {}},
      {"after a mark that follows a cut line", "A\r\nB\x1a", "C\r\n", {"A"}, {"BC"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    host.addFile(kPath, c.first);
    IoResult<std::unique_ptr<ByteSource>> source = host.openRead(HostPath(kPath));
    ASSERT_TRUE(source);
    DownloadReader reader(**source);
    EXPECT_EQ(linesNow(reader), c.before);
    EXPECT_EQ(linesNow(reader), std::vector<std::string>{});  // Nothing new yet.
    host.appendToFile(kPath, c.appended);
    EXPECT_EQ(linesNow(reader), c.after);
    EXPECT_EQ(pending(reader), "(none)");
  }
}

TEST(DownloadReaderTest, ALastLineTakenAsCompleteIsNotTakenAgain) {
  FakeHost host;
  host.addFile(kPath, "A\r\nB");
  IoResult<std::unique_ptr<ByteSource>> source = host.openRead(HostPath(kPath));
  ASSERT_TRUE(source);
  DownloadReader reader(**source);
  EXPECT_EQ(linesNow(reader), std::vector<std::string>{"A"});
  EXPECT_EQ(pending(reader), "B");
  EXPECT_EQ(pending(reader), "(none)");
  host.appendToFile(kPath, "\r\nC\r\n\r\n");  // B's line end comes late.
  EXPECT_EQ(linesNow(reader), (std::vector<std::string>{"C", ""}));
}

TEST(DownloadReaderTest, ReadErrorIsReported) {
  FakeHost host;
  host.addFile(kPath, "A\r\n");
  host.failures.insert(std::string("read ") + kPath);
  IoResult<std::unique_ptr<ByteSource>> source = host.openRead(HostPath(kPath));
  ASSERT_TRUE(source);
  DownloadReader reader(**source);
  EXPECT_EQ(linesNow(reader), std::vector<std::string>{});
  ASSERT_TRUE(reader.failed());
  // The failure keeps the host's refusal, for the message that ends the run.
  ASSERT_TRUE(reader.failure().refusal);
  EXPECT_EQ(reader.failure().refusal->path.text(), kPath);
  EXPECT_EQ(reader.failure().refusal->reason, "Input/output error");
  EXPECT_EQ(pending(reader), "(none)");
}

// A download file in memory that counts the bytes it hands out. A read fills what it is
// asked for, as a read of a file on disk does.
class CountingSource : public ByteSource {
 public:
  explicit CountingSource(std::string content) : content_(std::move(content)) {}
  IoResult<std::size_t> read(char* buffer, std::size_t capacity) override {
    IoResult<std::size_t> got = readAt(position_, buffer, capacity);
    position_ += *got;
    return got;
  }
  IoResult<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t capacity) override {
    std::size_t at = std::min(static_cast<std::size_t>(offset), content_.size());
    std::size_t got = std::min(capacity, content_.size() - at);
    std::memcpy(buffer, content_.data() + at, got);
    delivered += got;
    return got;
  }
  IoResult<> seek(std::uint64_t offset) override {
    position_ = static_cast<std::size_t>(offset);
    return {};
  }
  std::uint64_t delivered = 0;

 private:
  std::string content_;
  std::size_t position_ = 0;
};

// What reading a whole file took: the bytes the source handed out, the bytes the reader
// looked at, and the lines it gave.
struct ReadWork {
  std::uint64_t delivered = 0;
  std::uint64_t examined = 0;
  std::size_t lines = 0;
  std::string last;  // The last line, or its first 20 bytes.
};

ReadWork readCounting(const std::string& content, bool inRuns) {
  CountingSource source(content);
  DownloadReader reader(source);
  ReadWork work;
  auto take = [&](std::string_view line) {
    ++work.lines;
    work.last = std::string(line.substr(0, 20));
  };
  for (;;) {
    std::string_view span;
    if (inRuns && reader.nextSpan(span)) {
      forEachSpanLine(span, [&](std::string_view line, std::string_view) { take(line); });
      continue;
    }
    std::string_view line;
    if (!reader.next(line))
      break;
    take(line);
    bool ended = !reader.inLongLine();
    std::string_view piece;
    while (!ended && reader.nextPiece(piece, ended)) {
    }
  }
  std::string_view last;
  if (reader.takePending(last))
    take(last);
  EXPECT_FALSE(reader.failed());
  work.delivered = source.delivered;
  work.examined = reader.bytesExamined();
  return work;
}

// Reading costs work in proportion to the file, whatever its bytes hold: a file sixteen
// times larger costs at most twice as much work for each of its bytes. Each byte is read
// from the file once.
TEST(DownloadReaderTest, WorkGrowsWithTheFileWhateverItsBytesHold) {
  struct Shape {
    const char* what;
    std::function<std::string(std::size_t)> body;   // About `bytes` bytes of the shape.
    std::function<std::size_t(std::size_t)> lines;  // The lines the body makes.
    bool endMark;                                   // The body ends the file.
  };
  auto entry = [](char fill) {
    return [fill](std::size_t bytes) {
      return "ONE.ZIP 1 01-01-99 " + std::string(bytes, fill) + "x\r\n";
    };
  };
  auto repeated = [](const std::string& line) {
    return [line](std::size_t bytes) {
      std::string body;
      for (std::size_t i = 0; i < bytes / line.size(); ++i)
        body += line;
      return body;
    };
  };
  auto alternating = [repeated](std::size_t bytes) {
    return "ONE.ZIP " + repeated(std::string(1, '\x1a') + "a")(bytes) + "\r\n";
  };
  auto one = [](std::size_t) { return std::size_t{1}; };
  const Shape kShapes[] = {
      {"letters in one entry", entry('a'), one, false},
      {"Ctrl-Z in one entry", entry('\x1a'), one, false},
      {"CR in one entry", entry('\r'), one, false},
      {"Ctrl-Z and letters in one entry", alternating, one, false},
      {"lines of letters", repeated("ABC.ZIP 1 01-01-99 a\r\n"),
       [](std::size_t bytes) { return bytes / 22; }, false},
      {"empty lines", repeated("\n"), [](std::size_t bytes) { return bytes; }, false},
      {"lines of a CR", repeated("\r\n"), [](std::size_t bytes) { return bytes / 2; }, false},
      {"lines of a Ctrl-Z", repeated("\x1a\n"), [](std::size_t bytes) { return bytes / 2; }, false},
      {"lines of a Ctrl-Z and a CR", repeated("\x1a\r\n"),
       [](std::size_t bytes) { return bytes / 3; }, false},
      {"an end mark", repeated("\x1a"), [](std::size_t) { return std::size_t{0}; }, true},
      {"an end mark of Ctrl-Z, CR and LF", repeated("\x1a\r\n"),
       [](std::size_t) { return std::size_t{0}; }, true},
  };
  for (const Shape& shape : kShapes) {
    for (bool inRuns : {false, true}) {
      SCOPED_TRACE(std::string(shape.what) + (inRuns ? ", in runs" : ", line by line"));
      double perByte[2] = {0, 0};
      const std::size_t kSizes[2] = {std::size_t{64} * 1024, std::size_t{1024} * 1024};
      for (int i = 0; i < 2; ++i) {
        std::string content = "FIRST\r\n" + shape.body(kSizes[i]);
        if (!shape.endMark)
          content += "LAST\r\n";
        ReadWork work = readCounting(content, inRuns);
        EXPECT_EQ(work.delivered, content.size());
        EXPECT_EQ(work.lines, shape.lines(kSizes[i]) + (shape.endMark ? 1 : 2));
        EXPECT_EQ(work.last, shape.endMark ? "FIRST" : "LAST");
        perByte[i] = static_cast<double>(work.examined) / static_cast<double>(content.size());
      }
      EXPECT_LE(perByte[1], 2 * perByte[0]) << perByte[0] << " at 64 KiB";
    }
  }
}

}  // namespace
}  // namespace siftlist
