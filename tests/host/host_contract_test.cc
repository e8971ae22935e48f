// What the program relies on from a host, asserted once and run on the fake host and on the
// real one, each case in a fresh place: so the fake that every unit test runs on cannot
// drift from what a board's own system does. The real host's reasons are the system's own
// words: compared as text on POSIX, where the fake speaks them too, and only the kind of
// refusal on Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fake_host.h"
#include "host/host.h"
#include "host/native_host.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace siftlist {
namespace {

namespace fs = std::filesystem;

/// How a host refuses to write, replace or remove a directory as if it were a file.
#ifdef _WIN32
constexpr IoStatus kDirectoryRefused = IoStatus::kDenied;
#else
constexpr IoStatus kDirectoryRefused = IoStatus::kFailed;
#endif

/// Why `result` failed; none when it succeeded.
template <typename T>
std::optional<IoError> failureOf(IoResult<T> result) {
  if (result)
    return std::nullopt;
  return std::move(result).error();
}

/// One host with a fresh, empty place to work in, and the means to lay out entries there
/// that the host itself cannot make (directories, links, special files).
class ContractPlace {
 public:
  virtual ~ContractPlace() = default;
  virtual Host& host() = 0;
  virtual void addFile(const std::string& path, const std::string& content) = 0;
  virtual void addDirectory(const std::string& path) = 0;
  /// A symbolic link at `path` to `target` (relative to the link's directory); false where
  /// the host cannot make one.
  virtual bool addLink(const std::string& path, const std::string& target) = 0;
  /// A FIFO at `path`; false where the host has none.
  virtual bool addSpecial(const std::string& path) = 0;
  /// True when the host's reasons are compared as text: on Linux, where both hosts word
  /// them as strerror does; on Windows only their kind is compared.
  static bool reasonsAsText() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
  }

  /// The place's host path.
  const std::string& root() const { return root_; }
  /// The host path of `names` within the place, one component each.
  std::string path(std::initializer_list<std::string> names) {
    std::string result = root_;
    for (const std::string& name : names)
      result = joinHostPath(host().pathStyle(), result, name);
    return result;
  }

 protected:
  std::string root_;
};

class FakePlace : public ContractPlace {
 public:
  FakePlace() {
#ifdef _WIN32
    // On Windows the fake is asked to be what the real host there is.
    fake_.windows = true;
    fake_.drives = {'C'};
    root_ = "C:\\SCRATCH";
#else
    root_ = "/scratch";
#endif
    fake_.addDirectory(root_);
  }
  Host& host() override { return fake_; }
  void addFile(const std::string& path, const std::string& content) override {
    fake_.addFile(path, content);
  }
  void addDirectory(const std::string& path) override { fake_.addDirectory(path); }
  bool addLink(const std::string& path, const std::string& target) override {
    fake_.addLink(path, target);
    return true;
  }
  bool addSpecial(const std::string& path) override {
#ifdef _WIN32
    (void)path;
    return false;
#else
    fake_.addSpecial(path);
    return true;
#endif
  }

 private:
  FakeHost fake_;
};

class RealPlace : public ContractPlace {
 public:
  RealPlace() {
    static int made = 0;
#ifdef _WIN32
    fs::path place = fs::temp_directory_path() /
                     ("siftlist-contract-" + std::to_string(::GetCurrentProcessId()) + "-" +
                      std::to_string(++made));
    fs::create_directory(place);
    root_ = place.string();
#else
    std::string pattern = (fs::temp_directory_path() / "siftlist-contract-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr)
      root_ = pattern;
    ++made;
#endif
  }
  ~RealPlace() override {
    std::error_code ignored;
    if (!root_.empty())
      fs::remove_all(root_, ignored);
  }
  Host& host() override { return host_; }
  void addFile(const std::string& path, const std::string& content) override {
    std::ofstream(path, std::ios::binary) << content;
  }
  void addDirectory(const std::string& path) override { fs::create_directories(path); }
  bool addLink(const std::string& path, const std::string& target) override {
    std::error_code failed;
    // Windows tells a link to a directory from a link to a file.
    if (fs::is_directory(fs::path(path).parent_path() / target))
      fs::create_directory_symlink(target, path, failed);
    else
      fs::create_symlink(target, path, failed);
    return !failed;
  }
  bool addSpecial(const std::string& path) override {
#ifdef _WIN32
    (void)path;
    return false;
#else
    return ::mkfifo(path.c_str(), 0600) == 0;
#endif
  }

 private:
  NativeHost host_;
};

struct HostMaker {
  const char* name;
  std::function<std::unique_ptr<ContractPlace>()> make;
};

void PrintTo(const HostMaker& maker, std::ostream* out) { *out << maker.name; }

class HostContractTest : public ::testing::TestWithParam<HostMaker> {
 protected:
  void SetUp() override {
    place_ = GetParam().make();
    ASSERT_FALSE(place_->root().empty());
  }

  Host& host() { return place_->host(); }
  std::string path(std::initializer_list<std::string> names) { return place_->path(names); }

  /// Expects `failure` to be of kind `status`, its refusal to name `refused` and to give
  /// `reason`, where reasons are compared.
  static void expectRefusal(const std::optional<IoError>& failure, IoStatus status,
                            const std::string& refused, const std::string& reason) {
    ASSERT_TRUE(failure) << "no failure for " << refused;
    EXPECT_EQ(failure->status, status);
    ASSERT_TRUE(failure->refusal) << "no refusal for " << refused;
    EXPECT_EQ(failure->refusal->path.text(), refused);
    if (ContractPlace::reasonsAsText())
      EXPECT_EQ(failure->refusal->reason, reason);
    else
      EXPECT_FALSE(failure->refusal->reason.empty());
  }

  std::vector<HostEntry> listing(const std::string& directory) {
    IoResult<std::vector<HostEntry>> listed = host().listDirectory(HostPath(directory));
    EXPECT_TRUE(listed);
    if (!listed)
      return {};
    std::vector<HostEntry> entries = std::move(*listed);
    std::sort(entries.begin(), entries.end(),
              [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
    return entries;
  }

  std::string content(const std::string& file) {
    IoResult<std::unique_ptr<ByteSource>> source = host().openRead(HostPath(file));
    if (!source)
      return "(none)";
    std::string bytes(64, '\0');
    IoResult<std::size_t> got = (*source)->read(bytes.data(), bytes.size());
    EXPECT_TRUE(got);
    return bytes.substr(0, got.value_or(0));
  }

  std::unique_ptr<ContractPlace> place_;
};

// A link whose target is gone is still an entry: it is there to be replaced or removed, but
// leads to nothing to read, and no file is ever made through it.
TEST_P(HostContractTest, ADanglingLinkIsAnEntryThatLeadsNowhere) {
  std::string link = path({"GONE.ZIP"});
  if (!place_->addLink(link, "NOWHERE.ZIP"))
    GTEST_SKIP() << "this host cannot make a symbolic link";

  EXPECT_TRUE(host().exists(HostPath(link)));
  EXPECT_EQ(host().stat(HostPath(link)).kind, EntryKind::kMissing);
  EXPECT_EQ(host().entryInfo(HostPath(link)).kind, EntryKind::kOther);
  EXPECT_EQ(host().realPath(HostPath(link)), std::nullopt);
  std::vector<HostEntry> entries = listing(place_->root());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "GONE.ZIP");
  EXPECT_EQ(entries[0].kind, EntryKind::kMissing);

  expectRefusal(failureOf(host().openRead(HostPath(link))), IoStatus::kNotFound, link,
                "No such file or directory");
  expectRefusal(failureOf(host().createNew(HostPath(link))), IoStatus::kFailed, link,
                "File exists");
  expectRefusal(failureOf(host().openAppend(HostPath(link))), IoStatus::kNotFound, link,
                "Too many levels of symbolic links");
  EXPECT_FALSE(host().exists(HostPath(path({"NOWHERE.ZIP"}))));

  EXPECT_TRUE(host().removeFile(HostPath(link)));
  EXPECT_FALSE(host().exists(HostPath(link)));
}

// A rename puts a file in the place of another, but never in the place of a directory, and
// a rename whose source is gone names the name it was to make.
TEST_P(HostContractTest, ARenameReplacesAFileButNeverADirectory) {
  place_->addFile(path({"NEW.LST"}), "new");
  place_->addFile(path({"DLOAD.LST"}), "old");
  // A directory where the backup goes, the operator's file in it.
  place_->addDirectory(path({"DLOAD.OLD"}));
  place_->addFile(path({"DLOAD.OLD", "KEEPME"}), "keep");

  expectRefusal(
      failureOf(host().renameFile(HostPath(path({"NEW.LST"})), HostPath(path({"DLOAD.OLD"})))),
      kDirectoryRefused, path({"DLOAD.OLD"}), "Is a directory");
  EXPECT_EQ(host().stat(HostPath(path({"DLOAD.OLD"}))).kind, EntryKind::kDirectory);
  EXPECT_EQ(content(path({"DLOAD.OLD", "KEEPME"})), "keep");
  EXPECT_EQ(content(path({"NEW.LST"})), "new");

  EXPECT_TRUE(host().renameFile(HostPath(path({"NEW.LST"})), HostPath(path({"DLOAD.LST"}))));
  EXPECT_FALSE(host().exists(HostPath(path({"NEW.LST"}))));
  EXPECT_EQ(content(path({"DLOAD.LST"})), "new");

  expectRefusal(
      failureOf(host().renameFile(HostPath(path({"NEW.LST"})), HostPath(path({"DLOAD.$$$"})))),
      IoStatus::kNotFound, path({"DLOAD.$$$"}), "No such file or directory");
}

// The real path of a name resolves every link on the way; a name that leads to nothing has
// none, whatever is missing on the way.
TEST_P(HostContractTest, RealPathsResolveLinksAndMissingNamesHaveNone) {
  place_->addDirectory(path({"FILES"}));
  place_->addFile(path({"FILES", "A.ZIP"}), "a");
  std::optional<HostPath> root = host().realPath(HostPath(place_->root()));
  ASSERT_TRUE(root);
  PathStyle style = host().pathStyle();
  std::string files = joinHostPath(style, root->text(), "FILES");

  EXPECT_EQ(host().realPath(HostPath(path({"FILES", "A.ZIP"}))),
            HostPath(joinHostPath(style, files, "A.ZIP")));
  for (const std::string& missing : {path({"NONE.ZIP"}), path({"NONE", "A.ZIP"}),
                                     path({"FILES", "NONE.ZIP"}), path({"FILES", "A.ZIP", "X"})}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(host().realPath(HostPath(missing)), std::nullopt);
  }
  if (!place_->addLink(path({"AREA"}), "FILES"))
    GTEST_SKIP() << "this host cannot make a symbolic link";
  EXPECT_EQ(host().realPath(HostPath(path({"AREA", "A.ZIP"}))),
            HostPath(joinHostPath(style, files, "A.ZIP")));
  EXPECT_EQ(host().realPath(HostPath(path({"AREA"}))), HostPath(files));
}

// Removing takes any entry but a directory, and a link itself, never what it leads to; what
// is already gone is removed without complaint.
TEST_P(HostContractTest, RemovingTakesFilesAndLinksButNoDirectory) {
  place_->addDirectory(path({"FILES"}));
  place_->addFile(path({"KEPT.ZIP"}), "a");

  expectRefusal(failureOf(host().removeFile(HostPath(path({"FILES"})))), kDirectoryRefused,
                path({"FILES"}), "Is a directory");
  EXPECT_EQ(host().stat(HostPath(path({"FILES"}))).kind, EntryKind::kDirectory);
  EXPECT_TRUE(host().removeFile(HostPath(path({"NONE.ZIP"}))));

  if (!place_->addLink(path({"LINKED.ZIP"}), "KEPT.ZIP"))
    GTEST_SKIP() << "this host cannot make a symbolic link";
  EXPECT_TRUE(host().removeFile(HostPath(path({"LINKED.ZIP"}))));
  EXPECT_FALSE(host().exists(HostPath(path({"LINKED.ZIP"}))));
  EXPECT_EQ(content(path({"KEPT.ZIP"})), "a");
}

// A listing gives every entry once, by the name it has in the directory (case and all),
// with its kind after following links; "." and ".." never. Its order is the host's own:
// whoever shows it sorts it, so it is compared here as a set.
TEST_P(HostContractTest, AListingGivesEveryEntryOnceByItsOwnNameAndKind) {
  place_->addFile(path({"Mixed.Zip"}), "m");
  place_->addFile(path({"b.zip"}), "b");
  place_->addDirectory(path({"SUB"}));
  place_->addFile(path({"SUB", "INNER.ZIP"}), "i");
  std::vector<std::pair<std::string, EntryKind>> expected = {
      {"Mixed.Zip", EntryKind::kFile}, {"SUB", EntryKind::kDirectory}, {"b.zip", EntryKind::kFile}};
  if (place_->addLink(path({"AREA"}), "SUB") && place_->addLink(path({"COPY.ZIP"}), "b.zip")) {
    expected.emplace_back("AREA", EntryKind::kDirectory);
    expected.emplace_back("COPY.ZIP", EntryKind::kFile);
  }
  if (place_->addSpecial(path({"PIPE"})))
    expected.emplace_back("PIPE", EntryKind::kOther);
  std::sort(expected.begin(), expected.end());

  std::vector<HostEntry> entries = listing(place_->root());
  std::vector<std::pair<std::string, EntryKind>> listed;
  listed.reserve(entries.size());
  for (const HostEntry& entry : entries)
    listed.emplace_back(entry.name, entry.kind);
  EXPECT_EQ(listed, expected);
}

// Every refusal names the path that the call was given and the host's reason, and its kind
// tells a name that leads nowhere from a name that is taken.
TEST_P(HostContractTest, RefusalsNameThePathAndTheHostsReason) {
  place_->addFile(path({"DLOAD.LST"}), "list");
  place_->addFile(path({"DLOAD.OLD"}), "old");
  place_->addDirectory(path({"FILES"}));
  std::string file = path({"DLOAD.LST"});
  std::string missing = path({"NONE.LST"});
  std::string underFile = path({"DLOAD.LST", "X"});
  std::string underMissing = path({"NONE", "X"});

  struct Refused {
    std::string what;
    std::function<std::optional<IoError>()> call;
    IoStatus status;
    std::string path;
    std::string reason;
  };
  std::vector<Refused> table = {
      {"open a missing file", [&] { return failureOf(host().openRead(HostPath(missing))); },
       IoStatus::kNotFound, missing, "No such file or directory"},
      {"open a directory", [&] { return failureOf(host().openRead(HostPath(path({"FILES"})))); },
       IoStatus::kNotFound, path({"FILES"}), "Is a directory"},
      {"open under a file", [&] { return failureOf(host().openRead(HostPath(underFile))); },
       IoStatus::kNotFound, underFile, "Not a directory"},
      {"append to a missing file", [&] { return failureOf(host().openAppend(HostPath(missing))); },
       IoStatus::kNotFound, missing, "No such file or directory"},
      {"append to a directory",
       [&] { return failureOf(host().openAppend(HostPath(path({"FILES"})))); }, kDirectoryRefused,
       path({"FILES"}), "Is a directory"},
      {"create a taken name", [&] { return failureOf(host().createNew(HostPath(file))); },
       IoStatus::kFailed, file, "File exists"},
      {"create in a missing directory",
       [&] { return failureOf(host().createNew(HostPath(underMissing))); }, IoStatus::kNotFound,
       underMissing, "No such file or directory"},
      {"create under a file", [&] { return failureOf(host().createNew(HostPath(underFile))); },
       IoStatus::kNotFound, underFile, "Not a directory"},
      {"list a missing directory",
       [&] { return failureOf(host().listDirectory(HostPath(missing))); }, IoStatus::kNotFound,
       missing, "No such file or directory"},
      {"list a file", [&] { return failureOf(host().listDirectory(HostPath(file))); },
       IoStatus::kNotFound, file, "Not a directory"},
      {"link onto a taken name",
       [&] { return failureOf(host().linkFile(HostPath(file), HostPath(path({"DLOAD.OLD"})))); },
       IoStatus::kFailed, path({"DLOAD.OLD"}), "File exists"},
  };
  // A FIFO under a board file's name is refused at once, never waited on.
  std::string pipe = path({"PIPE"});
  if (place_->addSpecial(pipe)) {
    table.push_back({"open a FIFO", [&] { return failureOf(host().openRead(HostPath(pipe))); },
                     IoStatus::kNotFound, pipe, "No such device or address"});
    table.push_back({"append to a FIFO",
                     [&] { return failureOf(host().openAppend(HostPath(pipe))); },
                     IoStatus::kFailed, pipe, "No such device or address"});
  }
  for (const Refused& row : table) {
    SCOPED_TRACE(row.what);
    expectRefusal(row.call(), row.status, row.path, row.reason);
  }
  // Nothing refused was changed.
  EXPECT_EQ(content(file), "list");
  EXPECT_EQ(content(path({"DLOAD.OLD"})), "old");
}

// Names each run of the suite by its host: "Fake", "Real".
struct HostName {
  std::string operator()(const ::testing::TestParamInfo<HostMaker>& made) const {
    return made.param.name;
  }
};

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostContractTest,
    ::testing::Values(HostMaker{"Fake", [] { return std::make_unique<FakePlace>(); }},
                      HostMaker{"Real", [] { return std::make_unique<RealPlace>(); }}),
    HostName());

}  // namespace
}  // namespace siftlist
