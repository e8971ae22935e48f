// An in-memory host for unit tests: files, directories and links, a clock, free memory,
// captured output, a log of every call that touches a file, and injected failures.
#ifndef SIFTLIST_TESTS_FAKE_HOST_H_
#define SIFTLIST_TESTS_FAKE_HOST_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos/failure.h"
#include "host/host.h"

namespace siftlist {

/// What a part's outcome ends the run with, as the run's door would end it: for a failure,
/// its text written to `host` on its stream and its status; -1 when the part succeeded.
template <typename T>
int endStatus(Host& host, const Outcome<T>& outcome) {
  if (outcome)
    return -1;
  host.write(outcome.error().stream, failureText(outcome.error()));
  return outcome.error().status;
}

/// A board file (PCBOARD.DAT, an area file) of `count` CR LF lines: `name` on line `at`,
/// `name2` on line `at2`, "LINE" on every other.
std::string boardFileLines(int count, int at, const std::string& name, int at2 = 0,
                           const std::string& name2 = "");

/// Names each run of a suite made with and without work threads ("Threads0", "Threads3").
struct ThreadsTestName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return "Threads" + std::to_string(info.param);
  }
};

class FakeHost : public Host {
 public:
  FakeHost();

  void addFile(const std::string& path, const std::string& content);
  void addDirectory(const std::string& path);
  void addLink(const std::string& path, const std::string& target);
  /// A hard link: a second name for the file at `existing`.
  void addHardLink(const std::string& path, const std::string& existing);
  /// Adds bytes at the end of the file at `path` (links followed), as a board node does.
  void appendToFile(const std::string& path, const std::string& bytes);
  /// A special file (a FIFO, say): listed and named, never opened as a file.
  void addSpecial(const std::string& path);
  /// Sets the access of the file or directory at `path` (links followed).
  void setAccess(const std::string& path, std::uint32_t mode, std::uint32_t owner,
                 std::uint32_t group);
  bool hasFile(const std::string& path);
  /// The content of the file at `path` (links followed); empty when there is none.
  std::string fileContent(const std::string& path);
  /// Every file's path (links not followed), for checking what a run left behind.
  std::vector<std::string> filePaths() const;

  /// Makes the host a Windows one: paths such as C:\BBS\PCB (kept inside as /C:/BBS/PCB),
  /// names matched without case and by their 8.3 aliases, the drives in `drives`, DOS
  /// attributes in listings. Set it before adding anything.
  bool windows = false;
  std::set<char> drives;
  void setShortName(const std::string& path, const std::string& alias);
  void setAttributes(const std::string& path, std::uint8_t attributes);

  /// Makes an operation on one path fail: "create P", "write P", "sync P", "close P",
  /// "read P" (from then on, on a file already open too), "list P", "rename P" (P the source),
  /// "link P" (P the new name), "remove P"; "exdev P" makes a rename from P, or a link of the
  /// file open as P, fail as crossing file systems, as two mounts of one file system do.
  std::set<std::string> failures;
  /// The host's description of an injected failure, by the same key ("Permission denied");
  /// without one, "Input/output error". A failure the fake finds itself is described as a
  /// POSIX host describes it ("No such file or directory"). Every failure of those calls
  /// hands back its refusal, with the path the call was given (a rename's and a link's new
  /// name).
  std::map<std::string, std::string> reasons;
  /// When set, a file open for reading can be given a further name through the open file
  /// itself, as a POSIX host does; without it the host cannot.
  bool linksOpenFiles = false;
  /// One line per call that opens, creates, lists, renames, links or removes, and "read back P"
  /// at the first read of a file read back through the sink that created it as P.
  std::vector<std::string> operations;
  std::string out;
  std::string err;
  std::string cwd = "/";
  std::map<std::string, std::string> env;
  std::int64_t clock = 1766361600;  // 2025-12-22 00:00:00 UTC.
  std::uint32_t memory = 64u * 1024u * 1024u;
  /// Threads a run may start beside its own; none unless a test asks for them.
  unsigned threads = 0;
  /// The clock in nanoseconds; every sleep moves it on. Files are last changed at 0.
  std::int64_t preciseClock = 1766361600LL * 1000000000LL;
  /// Directories that are file systems of their own, each with its device number; every
  /// other path lies on device 1. A rename or link between two of them fails.
  std::map<std::string, std::uint64_t> mounts;
  /// Directories (after following links) in which the account running may not create,
  /// rename or remove entries, as a board directory owned by another user.
  std::set<std::string> readOnlyDirectories;
  /// Paths (after following links) that another process has locked.
  std::set<std::string> lockedElsewhere;
  bool locksSupported = true;
  /// The account a run acts as on a POSIX host; 0 is root.
  std::uint32_t runAs = 0;
  /// The groups a run acts with, besides none; a run that is not root gives a file away to
  /// no other owner, and to one of these groups only.
  std::set<std::uint32_t> groups;
  /// Every directory the run held open once judged, in order.
  std::vector<std::string> held;
  /// Every path this host granted a lock on, in order.
  std::vector<std::string> locks;
  /// Tells whether a process holds the file opened under `path` open for writing; the test
  /// may change the file meanwhile. Without it, no process ever does.
  std::function<WriterState(const std::string& path)> writerCheck;
  /// When set, a file open for reading can hold writers out as a read lease does: taking the
  /// hold asks `writerCheck`, and `writerWaits` tells whether a process waited to open it for
  /// writing meanwhile (none without it). The test may change the file in either, as a
  /// process does once its open goes on. Without it, writers cannot be held out.
  bool writerHold = false;
  std::function<bool(const std::string& path)> writerWaits;
  /// Tells whether another process has the file written under `path` open, so that it cannot
  /// be held exclusively. Without it, none ever has.
  std::function<LockResult(const std::string& path)> exclusiveCheck;
  /// Called as each listing is about to return, outside the fake's lock, on whichever thread
  /// listed the directory: a test may hold one listing back here until another is done, to
  /// make the order in which threads finish a fixed one.
  std::function<void(const std::string& path)> listingDone;
  /// When not 0, the longest path the host reaches, as a host that takes a path only whole
  /// and cannot open a directory relative to another: a longer one cannot be listed ("File
  /// name too long", which is no missing directory) and names nothing to stat, entryInfo
  /// and exists. A listing still gives the kinds of its entries.
  std::size_t longestPath = 0;
  /// Every sleep asked for, in milliseconds.
  std::vector<int> sleeps;

  IoResult<std::unique_ptr<ByteSource>> openRead(const HostPath& path) override;
  IoResult<std::unique_ptr<ByteSink>> createNew(const HostPath& path) override;
  IoResult<std::unique_ptr<ByteSink>> openAppend(const HostPath& path) override;
  /// Safe on several threads at once, while the run's own thread reads the tree and writes
  /// files (nothing else changes the tree then).
  IoResult<std::vector<HostEntry>> listDirectory(const HostPath& path) override;
  FileInfo stat(const HostPath& path) override;
  FileInfo entryInfo(const HostPath& path) override;
  bool exists(const HostPath& path) override;
  std::optional<HostPath> realPath(const HostPath& path) override;
  IoResult<> renameFile(const HostPath& from, const HostPath& to) override;
  IoResult<> linkFile(const HostPath& existing, const HostPath& created) override;
  IoResult<> removeFile(const HostPath& path) override;
  IoResult<> syncDirectory(const HostPath& path) override;
  IoResult<> mayCreateIn(const HostPath& directory) override;
  LockResult lockDirectory(const HostPath& path) override;
  LockResult lockFile(const HostPath& path, ByteSource& source) override;
  /// Records the directory in `held`; calls in it still go by its path.
  IoResult<> holdDirectory(const HostPath& path) override;
  /// The directories of the path's resolved form, parent first, up to the root.
  std::vector<FileInfo> directoriesAbove(const HostPath& directory) override;
  std::optional<std::uint32_t> account() override;
  bool memberOf(std::uint32_t group) override;
  PathStyle pathStyle() override { return windows ? kWindowsStyle : kPosixStyle; }
  std::optional<HostPath> driveRoot(char letter) override;
  HostPath currentDirectory() override { return HostPath(cwd); }
  std::optional<std::string> environment(const std::string& name) override;
  std::int64_t now() override { return clock; }
  std::int64_t preciseNow() override { return preciseClock; }
  void sleepMilliseconds(int milliseconds) override;
  CalendarDate localDate(std::int64_t seconds) override;
  std::uint32_t freeMemory() override { return memory; }
  unsigned workThreads() override { return threads; }
  void write(Stream stream, std::string_view bytes) override;
  [[noreturn]] void exit(int status) override;

 private:
  enum class NodeKind { kFile, kDirectory, kLink, kSpecial };
  /// A file's bytes and attributes, shared by its hard links and the files open on it.
  struct Data {
    std::string content;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0644;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::int64_t modified = 0;
    std::uint64_t device = 1;
  };
  struct Node {
    NodeKind kind = NodeKind::kFile;
    std::string target;  // A link's target.
    std::uint64_t inode = 0;
    std::shared_ptr<Data> data;  // A file's.
    std::uint64_t device = 1;
    // A directory's access.
    std::uint32_t mode = 0755;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
  };
  class Source;
  class Sink;

  std::string absolute(const std::string& given) const;
  /// The stored path that a Windows host reaches by `candidate`: without case, or by alias.
  std::string windowsMatch(const std::string& candidate) const;
  /// A stored path as a Windows host writes it: /C:/BBS as C:\BBS.
  std::string windowsForm(const std::string& stored) const;
  /// The path with links resolved in every component (the last one too when `followLast`).
  std::string resolve(const std::string& path, bool followLast) const;
  Node* find(const std::string& path, bool followLast);
  bool beyondReach(const std::string& path) const;
  FileInfo statReached(const std::string& path);
  /// How the host refuses to write, replace or remove a directory as if it were a file: a
  /// Windows host denies access, a POSIX one fails.
  IoStatus directoryRefused() const { return windows ? IoStatus::kDenied : IoStatus::kFailed; }
  /// Why a POSIX host finds nothing at `path`: a component on the way is no directory, or
  /// is missing.
  const char* missingReason(const std::string& path);
  /// The failure, of kind `status`, injected for the operation on `path`, if one is; its
  /// refusal names `refused` where the call names another path for it (a rename's new name).
  std::optional<IoError> failing(const std::string& operation, const std::string& path,
                                 IoStatus status, const std::string& refused = "") const;
  IoResult<std::vector<HostEntry>> listLocked(const HostPath& path);
  /// A refusal that the fake found itself, of kind `status`.
  static unexpected<IoError> refuse(const std::string& path, const char* reason, IoStatus status);
  /// True when the entry `full` (links resolved) lies in a read-only directory.
  bool inReadOnlyDirectory(const std::string& full) const;
  FileInfo describe(const Node& node) const;
  std::uint64_t deviceFor(const std::string& path) const;
  LockResult lock(const std::string& path);

  std::map<std::string, Node> nodes_;
  // A Windows host's 8.3 aliases and DOS attributes, by stored path.
  std::map<std::string, std::string> shortNames_;
  std::map<std::string, std::uint8_t> attributes_;
  std::uint64_t nextInode_ = 1;
  bool hasLinks_ = false;  // Some symbolic link was ever added.
  // Held while a listing reads the tree, and while a file that it may size grows.
  std::mutex mutex_;
};

/// Sets SIFTLIST_DRIVE_<letter> from text such as "C=/srv/bbs;D=/srv", the letter as given.
void mapDrives(FakeHost& host, std::string_view drives);

}  // namespace siftlist

#endif  // SIFTLIST_TESTS_FAKE_HOST_H_
