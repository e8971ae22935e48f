// Tests of the download file reader: whole lines, the Ctrl-Z end mark, and entries that
// arrive after the reader reached the end.
#include "filter/download_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  std::unique_ptr<ByteSource> source;
  EXPECT_EQ(host.openRead(HostPath(kPath), source), IoStatus::kOk);
  DownloadReader reader(*source);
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
    std::unique_ptr<ByteSource> source;
    ASSERT_EQ(host.openRead(HostPath(kPath), source), IoStatus::kOk);
    DownloadReader reader(*source);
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
    std::unique_ptr<ByteSource> source;
    ASSERT_EQ(host.openRead(HostPath(kPath), source), IoStatus::kOk);
    DownloadReader reader(*source);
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
  std::unique_ptr<ByteSource> source;
  ASSERT_EQ(host.openRead(HostPath(kPath), source), IoStatus::kOk);
  DownloadReader reader(*source);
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
    std::unique_ptr<ByteSource> source;
    ASSERT_EQ(host.openRead(HostPath(kPath), source), IoStatus::kOk);
    DownloadReader reader(*source);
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
  std::unique_ptr<ByteSource> source;
  ASSERT_EQ(host.openRead(HostPath(kPath), source), IoStatus::kOk);
  DownloadReader reader(*source);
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
  std::unique_ptr<ByteSource> source;
  ASSERT_EQ(host.openRead(HostPath(kPath), source), IoStatus::kOk);
  DownloadReader reader(*source);
  EXPECT_EQ(linesNow(reader), std::vector<std::string>{});
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(pending(reader), "(none)");
}

}  // namespace
}  // namespace siftlist
