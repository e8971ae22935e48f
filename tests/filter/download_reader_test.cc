// Tests of the download file reader: whole lines, the Ctrl-Z end mark, and entries that
// arrive after the reader reached the end.
#include "filter/download_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_host.h"

namespace siftlist {
namespace {

constexpr char kPath[] = "/board/DLOAD.LST";

// Every complete line the reader gives now.
std::vector<std::string> linesNow(DownloadReader& reader) {
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(line))
    lines.emplace_back(line);
  return lines;
}

std::string pending(DownloadReader& reader) {
  std::string_view line;
  return reader.takePending(line) ? std::string(line) : std::string("(none)");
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
    EXPECT_EQ(linesNow(reader), c.lines);
    EXPECT_EQ(pending(reader), c.pending);
    EXPECT_FALSE(reader.failed());
  }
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
