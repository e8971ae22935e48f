// The one way out of a run that cannot go on, and the exit statuses.
#ifndef SIFTLIST_DOS_FATAL_H_
#define SIFTLIST_DOS_FATAL_H_

#include <optional>
#include <string_view>

#include "dos/failure.h"
#include "host/host.h"

namespace siftlist {

/// Ends the run: what was printed comes first, then the message, then the status.
[[noreturn]] void fatalExit(Host& host, Stream stream, std::string_view message, int status);

/// Ends the run for a file or directory that the host refused: the message on standard
/// error, then the host's own account of the refusal on a line of its own (two blanks, the
/// host path of the refused call, ": ", the host's description of its error), where the
/// host refused one; then the status.
[[noreturn]] void failRefused(Host& host, std::string_view message, int status,
                              const std::optional<HostRefusal>& refusal);

/// Ends the run for a board file whose reading failed before its end: what it would have
/// said is not known, so nothing may be judged by it.
[[noreturn]] void failUnreadableFile(Host& host, std::string_view name,
                                     const std::optional<HostRefusal>& refusal);

/// Ends the run for a file that could not be made or written whole.
[[noreturn]] void failUnwritableFile(Host& host, std::string_view name,
                                     const std::optional<HostRefusal>& refusal);
/// Ends the run when the new download file is in place but the file it replaced, kept under
/// the hidden name `kept`, could not take the backup's name: "Could not make backup file",
/// the reason, and where the replaced file is.
[[noreturn]] void failKeptAside(Host& host, std::string_view backup, std::string_view kept,
                                const std::optional<HostRefusal>& refusal);

/// Ends the run for a directory that exists but cannot be read: the files it holds are not
/// known to be gone, so nothing may be judged without it.
[[noreturn]] void failUnreadableDirectory(Host& host, std::string_view entry,
                                          const std::optional<HostRefusal>& refusal);

}  // namespace siftlist

#endif  // SIFTLIST_DOS_FATAL_H_
