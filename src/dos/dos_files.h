// The board's DOS view of the host: DOS names, drives, listings and work files.
#ifndef SIFTLIST_DOS_DOS_FILES_H_
#define SIFTLIST_DOS_DOS_FILES_H_

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/dosbox_mounts.h"
#include "dos/failure.h"
#include "host/host.h"

namespace siftlist {

inline constexpr std::uint8_t kAttributePlain = 0;
inline constexpr std::uint8_t kAttributeHidden = 2;
inline constexpr std::uint8_t kAttributeSystem = 4;
inline constexpr std::uint8_t kAttributeDirectory = 16;
/// The bits of an attribute byte that DOS keeps: read-only to archive.
inline constexpr std::uint8_t kDosAttributeBits = 0x3f;

/// One entry of a DOS listing: an upper-case 8.3 name and its attribute byte.
struct DosEntry {
  std::string name;
  std::uint8_t attribute = kAttributePlain;
};

enum class ListFilter { kPlainFiles, kWithDirectories };

/// Where a directory lives on the host, to tell one directory reached by two names.
struct DirectoryIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const DirectoryIdentity&) const = default;
};

/// The attribute byte that a listing gives an entry whose file system keeps these DOS bits
/// (Windows): the bits as they are, but a folder's read-only and archive bits left out, so a
/// folder is 16 (or hidden or system as well) and the walk enters it.
std::uint8_t listedAttribute(std::uint8_t attributes);

/// True when `name` is a valid 8.3 name: a base of 1 to 8 characters, optionally a '.'
/// and an extension of 1 to 3, no other '.', no blank or control character.
bool isDosName(std::string_view name);

/// A file-name part (no directory) without its extension: cut at the first '.' after its
/// leading dots, so "DIR.LST" gives "DIR" and ".." stays whole.
std::string_view withoutExtension(std::string_view fileNamePart);

/// True when `name` has the shape of the alias a DOS emulator makes up for a host name that
/// it cannot show as it stands: a valid 8.3 name whose base is 1 to 7 characters other than
/// '~', then '~', then one or more decimal digits ("COMMAN~1.ZIP", "A~1").
bool isAliasShaped(std::string_view name);

/// What an emulator's alias keeps of a host name: the base up to the first '.', the
/// extension after the last '.' (none when no '.' follows the base, or nothing follows the
/// last), both without blanks and with ASCII letters upper-cased.
struct ReducedName {
  std::string base;
  std::string extension;
  bool hasExtension = false;
};
ReducedName reducedName(std::string_view hostName);

/// True when a host name reduced to `reduced` could be shown under the alias-shaped
/// `alias`: its base begins with the alias's part before '~' and its extension with the
/// alias's extension; an alias without extension fits only a name without one. The number
/// after '~' is not compared, since it follows the order in which the host lists the
/// directory. Bytes are compared exactly, so a lower-case alias fits nothing.
bool fitsAlias(std::string_view alias, const ReducedName& reduced);

/// True when an upper-case 8.3 name matches a DOS wildcard pattern of one component:
/// '*' and '?' as on DOS, base name and extension matched separately, without case.
bool matchesWildcard(std::string_view pattern, std::string_view name);

/// Where the listing of a pattern reads, found on the run's own thread (finding it may list
/// directories to match names without case, and may end the run for a drive that is not
/// mapped).
struct ListingPlace {
  enum class State {
    kReady,    // `directory` is to be listed, its entries matched against `wanted`.
    kNothing,  // The pattern names no host directory (a NUL byte): it lists nothing.
    kUnknown,  // A directory on the way could not be read; `refusal` says why, if the host did.
    kNoDrive,  // Its drive is not mapped, or names no directory: listing it ends the run.
  };
  State state = State::kNothing;
  HostPath directory;
  std::string wanted;  // The last component, which may hold wildcards.
  /// Where the pattern's directory is an alias that several host directories fit: each of
  /// them, listed together in place of `directory`.
  std::vector<HostPath> fitting;
  std::optional<HostRefusal> refusal;
};

/// One directory's DOS listing, as DosFiles::list gives it.
struct DosListing {
  IoStatus status = IoStatus::kOk;
  std::vector<DosEntry> entries;
  /// The directory exists and holds some entry, a hidden one included.
  bool seen = false;
  /// Why the host refused the listing (a missing directory included), when it did.
  std::optional<HostRefusal> refusal;
  /// The entries of the kinds listed whose host names the listing does not give as they
  /// stand, by host name: names that are not valid 8.3 names, and names equal to another
  /// listed one once upper-cased. An emulator shows each under an alias. Names beginning
  /// with '.', and hidden or system entries, are never among them. Whatever `wanted` is.
  std::vector<DosEntry> aliased;
};

/// The DOS listing of one directory from the host's own listing of it (`hostStatus`,
/// `hostEntries`): 8.3 names or their aliases, upper case, hidden and system entries and
/// other kinds left out, matched against `wanted`, in byte order. A directory that does not
/// exist lists nothing. Touches nothing but its arguments, so any thread may make it.
DosListing dosListing(IoStatus hostStatus, const std::vector<HostEntry>& hostEntries,
                      std::string_view wanted, ListFilter filter);

/// Lists a place that DosFiles::listingPlace found ready, through the host's listing that
/// work threads may make at once.
DosListing listPlace(Host& host, const ListingPlace& place, ListFilter filter);

/// A board file as the run judged it, resolved once: its DOS name, the host path the name led
/// to, the host path of the file behind it (links resolved; empty when none), the directory
/// that holds that file (held open, where its replacement is made), and what the file was when
/// judged. Whatever reaches the file later goes by these, and checks against `identity` that it
/// is still the file judged.
struct BoardFile {
  std::string name;
  HostPath path;
  HostPath target;
  HostPath directory;
  FileInfo identity;
};

/// A board file opened for reading, and the open file.
struct OpenedBoardFile {
  BoardFile file;
  std::unique_ptr<ByteSource> source;
};

/// Every name the program reads is a DOS name; only this class turns one into a host path,
/// in the path style the host supplies. Drive X is the host directory in SIFTLIST_DRIVE_X,
/// else the host's own drive X where it has drives; components match without case; and a
/// host path (beginning with '/' on POSIX, a share "\\server\share" on Windows) is used as
/// it stands.
class DosFiles {
 public:
  /// Reads the drive mapping and the current directory once, at the start of the run.
  explicit DosFiles(Host& host);

  /// Maps the drives that the DOSBox configuration named by SIFTLIST_DOSBOX_CONF (a host
  /// path, relative to the current directory) mounts, each drive that no SIFTLIST_DRIVE_X
  /// variable maps: a board that DOSBox runs needs no variable of its own. Fails when the
  /// file cannot be read, or when a user other than the board's own could change it (as
  /// requireOwnPlace says). A drive that it mounts from a disk image, from a relative path
  /// or from a path that is no directory is a mistake of the setup, found at its first use
  /// as an unmapped drive is.
  Outcome<> mapEmulatorDrives();

  Host& host() { return host_; }
  /// The working directory as the run found it at its start.
  const HostPath& currentDirectory() const { return currentDirectory_; }

  /// The host path that a DOS name stands for. A name on a drive that is not mapped, or
  /// whose variable names no directory, fails with the failure that ends the run (the
  /// error's `setup`): a forgotten mapping must not pass for a drive without files. Fails
  /// with the refusal of the directory on the way that could not be listed to match a
  /// component without case, so the name is not known; with none for a name that names no
  /// host file (a NUL byte in it).
  DosResult<HostPath> hostPath(std::string_view name);
  /// The host path that an entry made at `path` takes: where the host matches names without
  /// case itself, an existing entry's own name, so a file put in its place keeps it.
  HostPath keptHostName(const HostPath& path);

  /// A work file that this run created is opened only while its name still holds the file
  /// created (or renamed to it); otherwise the open fails as for a missing file. Every call
  /// on a DOS name fails with the setup's failure for a drive that cannot be used, as
  /// hostPath says.
  DosResult<std::unique_ptr<ByteSource>> openRead(std::string_view name);
  /// Opens a file that locate found.
  IoResult<std::unique_ptr<ByteSource>> openRead(const HostPath& path);
  /// Creates a work file afresh: whatever entry holds the name (the one that matches without
  /// case, whose name the new file takes) is removed first, and the file is created new,
  /// never through a link, readable and writable by its owner only. A directory under the
  /// name stays, and the create fails.
  DosResult<std::unique_ptr<ByteSink>> createNew(std::string_view name);
  /// Opens the file behind a board file, to write at its end; fails unless it is still the
  /// file `expected` describes.
  DosResult<std::unique_ptr<ByteSink>> openAppend(const BoardFile& file, const FileInfo& expected);
  /// Succeeds when the account running may create (and so replace) an entry under `name` in
  /// its directory, as the host's access check says; links in the directory's path are
  /// followed. When it may not, the refusal is the one the create would meet: the host path
  /// of the entry it would make and the host's reason.
  DosResult<> mayCreate(std::string_view name);
  /// Deletes a file; a missing one is no error.
  DosResult<> remove(std::string_view name);
  /// Deletes a work file whose write failed, if its name still holds the file written.
  void removeWritten(std::string_view name, const FileInfo& written);
  DosResult<> rename(std::string_view from, std::string_view to);

  // The replacement works in places it has resolved and checked, by host path. Each call here
  // that adds, removes or renames an entry forgets the directory last read to match names, so
  // the run's own changes are never hidden by it.

  /// Creates a file afresh at a host path, as createNew does for a name: whatever entry holds
  /// it is removed first (a failed removal fails as kFailed, with its refusal).
  IoResult<std::unique_ptr<ByteSink>> createHostFile(const HostPath& path);
  /// Deletes any entry but a directory; a missing one is no error.
  IoResult<> removeHostEntry(const HostPath& path);
  /// Gives the file `existing` the second name `created`.
  IoResult<> linkHostEntry(const HostPath& existing, const HostPath& created);
  /// Gives the entry `from` the name `to`, in place of whatever `to` holds.
  IoResult<> renameHostEntry(const HostPath& from, const HostPath& to);
  /// Gives the open `file` the second name `created`, as ByteSource::linkAs says: none where
  /// the host cannot name an open file.
  std::optional<IoResult<>> nameOpenFile(ByteSource& file, const HostPath& created);
  /// The host path of the entry `name` in the host directory `directory`, matched without
  /// case as every DOS name is (or as written when none matches); fails, with the refusal,
  /// when the directory exists but cannot be listed to match it.
  IoResult<HostPath> matchHostEntry(const HostPath& directory, std::string_view name);

  /// The entries that match a pattern (a directory part, then one component that may hold
  /// wildcards), in byte order of their names. A directory that does not exist lists
  /// nothing; one that exists but cannot be read, or whose name could not be matched
  /// because a directory above it cannot be read, gives kDenied or kFailed. `seen`, when
  /// given, tells whether the directory exists and holds any entry at all, a hidden one
  /// included: the mount point of a disk that is not mounted holds none.
  /// `aliased`, when given, receives the listing's aliased entries (DosListing::aliased).
  DosResult<> list(std::string_view pattern, ListFilter filter, std::vector<DosEntry>& entries,
                   bool* seen = nullptr, std::vector<DosEntry>* aliased = nullptr);

  /// Where `list` reads for `pattern`, found as `list` finds it, but a drive that is not
  /// mapped gives kNoDrive instead of failing, so that the run can end at that entry's turn.
  ListingPlace listingPlace(std::string_view pattern);

  /// Byte size of the plain file that the name resolves to; -1 when there is none.
  Outcome<std::int64_t> fileSize(std::string_view name);
  /// Byte size of the plain file that the board file's host path leads to now; -1 when none.
  std::int64_t fileSize(const BoardFile& file);

  /// The name as written, then its last component in each PATH directory: the host
  /// absolute path of the first entry found. A name with a wildcard is never found. A name
  /// on a drive that is not mapped is not found as written, and the search goes on.
  std::optional<HostPath> locate(std::string_view name);

  /// Locks the board file, open as `source`, against other runs, as Host::lockFile says: beside
  /// the file behind it, so that every name of one file shares one lock.
  Outcome<LockResult> lock(const BoardFile& file, ByteSource& source);

  /// Fails with the failure that ends the run, before anything is changed, when a user other
  /// than the board's own could change what `path` names (links followed): writable by all users (a
  /// directory's sticky bit makes no difference), or, in a run as root, not root's alone (another
  /// owner, or writable by a group other than root's). On a host that keeps access lists, the
  /// host's judgement of the place's list decides. Nothing is checked for a path that names
  /// nothing, nor on a host with neither owners and modes nor access lists. In a run as root, every
  /// directory above the place (a file's own directory first) must be root's alone too, up to the
  /// root, but for a sticky directory of root's (the system's temporary directory): judged through
  /// ".." from the place, the first that fails named.
  Outcome<> requireOwnPlace(const HostPath& path);
  /// Holds the directory open (see Host::holdDirectory), then judges it as requireOwnPlace.
  Outcome<> holdOwnDirectory(const HostPath& directory);
  /// holdOwnDirectory for the working directory, the one the run is in, where DOWNLOAD.$$$
  /// and the work files are made.
  Outcome<> holdCurrentDirectory();

  /// Opens the board file `name` for reading and judges it, its name resolved once: one host
  /// file must answer to it (requireOneFile), it must open, the directory that holds it and,
  /// where the name is a link, the directory of the file it leads to are held and judged as
  /// holdOwnDirectory says, and the account must be able to keep what lets the board write it.
  /// Fails with the failure that ends the run: the open's as "could not open" the name.
  Outcome<OpenedBoardFile> openBoardFile(std::string_view name);

  /// Fails, before anything is changed, when two or more host entries answer to the
  /// last component of `path`, the host path of `name`, without case (whether or not one
  /// matches exactly): an emulator opens whichever the host lists first, so the board's own
  /// file is not known.
  Outcome<> requireOneFile(std::string_view name, const HostPath& path);

  /// The identity of the directory that the name resolves to, if it is one.
  Outcome<std::optional<DirectoryIdentity>> directoryIdentity(std::string_view name);

 private:
  struct Drive {
    std::string value;     // The variable as set, for the message when it is no directory.
    HostPath directory;    // Absolute host directory, as mapped.
    HostPath real;         // The same with links resolved, for containment tests.
    bool checked = false;  // Found to be a directory at its first use.
    // For a drive that the emulator's configuration mounts: how, and the configuration's
    // name as SIFTLIST_DOSBOX_CONF gives it, for the messages.
    std::optional<MountedDrive::Kind> mounted;
    std::string configuration;
  };

  // holdOwnDirectory for the directory that holds `path`, and, where the path is a link, for
  // the directory of the file it leads to, `target`, as well.
  Outcome<> requireOwnDirectories(const HostPath& path, const std::optional<HostPath>& target);
  // Fails, before anything is written, when the replaced file at `path` (behind it `target`,
  // open as `read` describes it) could not keep what lets the board write it: a run
  // that is neither root nor its owner gives the new file its own owner, so it goes on only
  // where the file's group may write it and is one of the run's groups (the new file then
  // takes that group and the mode), or where every user may write it. Nothing is checked on
  // a host without owners and modes.
  Outcome<> requireOwnerOrGroup(const HostPath& path, const std::optional<HostPath>& target,
                                const FileInfo& read);
  // Byte size of the plain file at `path`, the host path of a DOS name; -1 when there is none.
  std::int64_t sizeAt(const HostPath& path);
  // Opens the file at `path`, the host path of a DOS name, as openRead of the name does.
  DosResult<std::unique_ptr<ByteSource>> openResolved(const HostPath& path);

  // A host path as given, or relative to the current directory, normalised.
  HostPath fromCurrentDirectory(std::string_view path) const;
  // A drive mapped to `value`, a host directory relative to the current directory or not.
  Drive mappedDrive(std::string value, std::string_view directory) const;
  // The mapped drive whose directory holds the current directory, the longest one winning.
  void findCurrentDrive();
  // The message that ends the run for a drive that is no directory the board's files can be
  // found in.
  std::string driveMessage(char letter, const Drive& drive) const;

  // The drive of a name that begins with `letter` and ':'; fails with the setup's failure
  // when it is not mapped or names no directory, unless `mayLack`, which gives none instead.
  DosResult<const Drive*> driveOf(char letter, bool mayLack);
  // The host path of a DOS name; a failure carries the refusal of a directory on the way
  // that could not be listed, if one could not, or the setup's failure for its drive.
  DosResult<HostPath> resolve(std::string_view name, bool driveMayLack);
  IoResult<> matchComponent(const HostPath& directory, std::string_view component,
                            std::string& matched, std::vector<std::string>* fits = nullptr);
  // The host, for a call that adds, removes or renames an entry: every such call goes
  // through here, which forgets the matched directory, so the run's own changes are never
  // hidden by it.
  Host& changing() {
    matchedKnown_ = false;
    return host_;
  }
  IoResult<HostPath> matchComponents(std::string path, std::string_view rest,
                                     std::string_view floor);

  Host& host_;
  PathStyle style_;
  HostPath currentDirectory_;
  HostPath currentReal_;
  std::array<std::optional<Drive>, 26> drives_;
  int currentDrive_ = -1;
  // The last directory read to match a name without case; changing() forgets it.
  HostPath matchedDirectory_;
  std::vector<HostEntry> matchedEntries_;
  bool matchedKnown_ = false;
  // Where the last name resolved ended in an alias that several host entries fit: their
  // host paths, for a listing to list each.
  std::vector<HostPath> lastFits_;
  // The work files this run created, by host path: what each was when created, and the
  // file itself held open for reading, so that no other file can take its identity. One is
  // opened or renamed again only while its name still holds that file.
  struct MadeFile {
    FileInfo info;
    std::unique_ptr<ByteSource> held;
  };
  std::map<std::string, MadeFile> madeFiles_;
};

}  // namespace siftlist

#endif  // SIFTLIST_DOS_DOS_FILES_H_
