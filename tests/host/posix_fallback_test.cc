// The POSIX host as a POSIX system other than Linux builds it: with the stand-ins for what
// only Linux gives, it still reads and writes files, and says that it holds no lease, cannot
// name an open file and cannot tell of writers, so that its callers take their fallbacks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "host/posix_host.h"

namespace siftlist {
namespace {

class PosixFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* temp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temp != nullptr ? temp : "/tmp") + "/siftlist-fallback-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    (void)::unlink((folder_ + "/DOWNLOAD.TXT").c_str());
    (void)::unlink((folder_ + "/LINKED.TXT").c_str());
    (void)::rmdir(folder_.c_str());
  }
  HostPath path(const std::string& name) const { return HostPath(folder_ + "/" + name); }

  PosixHost host_;
  std::string folder_;
};

TEST_F(PosixFallbackTest, OpenFilesHaveNoLeaseNoLinkAndNoWordOfWriters) {
  IoResult<std::unique_ptr<ByteSink>> created = host_.createNew(path("DOWNLOAD.TXT"));
  ASSERT_TRUE(created);
  std::unique_ptr<ByteSink> sink = std::move(*created);
  ASSERT_TRUE(sink->write("entry\r\n", 7));
  IoResult<std::unique_ptr<ByteSource>> opened = host_.openRead(path("DOWNLOAD.TXT"));
  ASSERT_TRUE(opened);
  std::unique_ptr<ByteSource> source = std::move(*opened);

  // A writer holds the file open, and the host cannot tell: the caller judges by stillness.
  EXPECT_EQ(source->holdOutWriters(), LockResult::kUnsupported);
  EXPECT_FALSE(source->writerWaiting());
  EXPECT_EQ(source->writers(), WriterState::kUnknown);
  EXPECT_EQ(sink->holdExclusive(), LockResult::kUnsupported);
  // No second name for the open file: the caller copies instead, and nothing was made.
  EXPECT_FALSE(source->linkAs(path("LINKED.TXT")).has_value());
  EXPECT_FALSE(host_.exists(path("LINKED.TXT")));

  // Reading and writing go on as on any POSIX host.
  char bytes[16];
  IoResult<std::size_t> got = source->read(bytes, sizeof bytes);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(bytes, *got), "entry\r\n");
  EXPECT_TRUE(sink->sync());
  EXPECT_TRUE(sink->close());
}

TEST_F(PosixFallbackTest, FreeMemoryComesFromTheSystemsPageCount) {
  // Without the Linux figures the free physical pages count, and a host has some.
  EXPECT_GT(host_.freeMemory(), 0u);
}

}  // namespace
}  // namespace siftlist
