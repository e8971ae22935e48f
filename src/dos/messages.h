// Every error and warning text that Siftlist gives, in one place. Boards' scripts look for
// these texts, so each is kept byte for byte as operators have always seen it; a function
// takes the names a message shows and returns its whole text.
#ifndef SIFTLIST_DOS_MESSAGES_H_
#define SIFTLIST_DOS_MESSAGES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace siftlist {

/// Said when an allocation fails. The hosts write it from their allocation-failure handler,
/// where nothing more may be allocated, so it is held as it is written.
inline constexpr std::string_view kNoMemoryMessage = "\n ERROR: Not enough memory.\n";

// The board's configuration and the lists of download directories.
inline constexpr std::string_view kNoPcboardDatMessage =
    "\n ERROR: Could not locate PCBOARD.DAT.  File must be in the current directory "
    "\n or in the DOS path.\n";
inline constexpr std::string_view kNoDownloadPathFilesMessage =
    "\nERROR: Could not find download path file names.\n";
inline constexpr std::string_view kNoDirectoriesMessage =
    "\nERROR: No directories in search path list.\n";
inline constexpr std::string_view kNoFilesFoundMessage =
    "\nERROR: No files found in the download directories.\n";

// The system file list. The two quick-mode texts go to standard output, as they always have.
inline constexpr std::string_view kTooManyFilesMessage =
    "ERROR: Too many files to handle, sorry.\n";
inline constexpr std::string_view kNoMemoryForQuickModeMessage =
    "Not Enough Memory for quick mode.\n";
inline constexpr std::string_view kTooManyFilesForQuickModeMessage =
    "Too many files for quick mode, try again with the \n-s option.";

// The run as a whole.
inline constexpr std::string_view kAlreadyRunningMessage =
    "\n ERROR: Siftlist is already running in this directory.\n";
inline constexpr std::string_view kNothingChangedMessage =
    "\n ERROR: Nothing was changed. Mount the disk or correct the line, or run with "
    "--allow-missing.\n";
inline constexpr std::string_view kNotAsRootMessage =
    "\n ERROR: Run Siftlist as the board's own user, not as root.\n";
inline constexpr std::string_view kNotAsAdministratorMessage =
    "\n ERROR: Run Siftlist as the board's own user, not as an administrator.\n";

std::string couldNotReadFileMessage(std::string_view name);
std::string couldNotWriteFileMessage(std::string_view name);
std::string couldNotOpenFileMessage(std::string_view name);
std::string couldNotReadDirectoryMessage(std::string_view entry);
std::string couldNotReplaceFileMessage(std::string_view name);
std::string couldNotMakeBackupMessage(std::string_view backup);
std::string fileLockedMessage(std::string_view name);
std::string fileInUseMessage(std::string_view name);
std::string stillOpenWarning(std::string_view backup);
std::string directoryNotAvailableMessage(std::string_view entry);

/// `variable` is the environment variable that maps the drive `letter`.
std::string driveNotMappedMessage(char letter, std::string_view variable);
std::string driveNotDirectoryMessage(std::string_view variable, std::string_view value);
/// For a drive that the DOSBox configuration `file` (as SIFTLIST_DOSBOX_CONF gives it)
/// mounts in a way that gives the run no directory.
std::string driveIsDiskImageMessage(char letter, std::string_view file, std::string_view variable);
std::string driveMountedRelativeMessage(char letter, std::string_view file,
                                        std::string_view variable);
std::string driveMountNotDirectoryMessage(char letter, std::string_view path,
                                          std::string_view file);
std::string couldNotReadConfigurationMessage(std::string_view value);
std::string othersCanWriteMessage(std::string_view path);
/// `hostNames` are the host entries that answer to the download file's name, in byte order.
std::string twoFilesAnswerMessage(std::string_view name, const std::vector<std::string>& hostNames);
/// A run as root on a place that another account owns and nobody else can write.
std::string anotherAccountOwnsMessage(std::string_view path);
/// A run that could not give the new download file the old one's owner.
std::string onlyOwnerMessage(std::string_view path);
/// After the backup's message when the new download file is in place but the file it
/// replaced could not take the backup's name: where that file is.
std::string replacedFileKeptLine(std::string_view path);

/// PCBOARD.DAT was found but would not open; the host path follows without a line end.
std::string pcboardDatUnopenedMessage(std::string_view path);
/// An area file or the slow mode's list file that would not open or be made.
std::string errorOpeningMessage(std::string_view name);
/// A path list file (from -l or a download path file) that would not open.
std::string couldNotOpenListMessage(std::string_view name);
/// `line` is the '%' line that names the index file, '%' and all.
std::string couldNotOpenIndexMessage(std::string_view line);
std::string couldNotLocatePathFileMessage(std::string_view name);
/// The slow mode's list file that would not open for the sort; no line end follows.
std::string errorOpeningInputMessage(std::string_view name);
std::string sortOutOfMemoryMessage(std::uint32_t freeMemory);
/// The usage text follows it.
std::string invalidArgumentMessage(std::string_view argument);

/// The line after a message that says which host file the host refused, and why.
std::string refusalLine(std::string_view hostPath, std::string_view reason);
/// After a download directory not available and the line of its host path and reason: the
/// board file that named it.
std::string namedInLine(std::string_view name);
/// The reason given for a download directory whose listing held no entry at all.
inline constexpr std::string_view kHoldsNoEntryReason =
    "holds no entry (a disk not mounted, a share offline?)";
/// The reason given with PCBOARD.DAT's path for a name that its line `line` does not give.
std::string givesNoNameReason(int line);

}  // namespace siftlist

#endif  // SIFTLIST_DOS_MESSAGES_H_
