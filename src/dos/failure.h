// A failure that ends the run, as a value: what the run prints for it and the status it ends
// with. A part that cannot go on returns one, its callers hand it up, and only the run turns
// it into bytes and an exit.
#ifndef SIFTLIST_DOS_FAILURE_H_
#define SIFTLIST_DOS_FAILURE_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/host.h"
#include "host/result.h"

namespace siftlist {

inline constexpr int kStatusComplete = 0;
inline constexpr int kStatusNoDirectories = 1;
inline constexpr int kStatusBadArgument = 253;  // Also too many files for the table or a bucket.
inline constexpr int kStatusNoMemory = 254;
inline constexpr int kStatusCannotOpen = 255;  // Also any failed read, write or replacement.

/// Why the run cannot go on: the message from the message table (with the DOS name in it),
/// the host's refusal where a host call caused it, the lines that follow the refusal line,
/// the stream it goes to and the exit status.
struct Failure {
  std::string message;
  int status = kStatusCannotOpen;
  Stream stream = Stream::kErr;
  std::optional<HostRefusal> refusal;
  std::string after;  // Where the replaced file is kept, say.
};

/// The outcome of a part that can end the run.
template <typename T = void>
using Outcome = Result<T, Failure>;

/// Why an operation on a DOS name failed: its kind and the host's refusal, as IoError gives
/// them; or, for a name on a drive that is not mapped or names no directory (a mistake of the
/// setup, not of the file), `setup`: the failure that ends the run whatever the caller would
/// have said of the name.
struct DosError {
  IoStatus status = IoStatus::kFailed;
  std::optional<HostRefusal> refusal;
  std::optional<Failure> setup;

  DosError() = default;
  DosError(IoError error)  // NOLINT(google-explicit-constructor): every IoError is one.
      : status(error.status), refusal(std::move(error.refusal)) {}
  explicit DosError(Failure failure) : setup(std::move(failure)) {}
};

/// The outcome of an operation on a DOS name.
template <typename T = void>
using DosResult = Result<T, DosError>;

/// The bytes the run prints for `failure`: the message; where the host refused a call, the
/// host's own account of it on a line of its own (two blanks, the host path of the refused
/// call, ": ", the host's words), on a line after the message; then what follows.
std::string failureText(const Failure& failure);

/// A failure with its message alone.
unexpected<Failure> fail(std::string message, int status, Stream stream = Stream::kErr);
/// A failure for a file or directory that the host refused, with the refusal where the host
/// gave one.
unexpected<Failure> failRefused(std::string message, int status,
                                std::optional<HostRefusal> refusal);
/// The failure that `error` ends the run with: the setup's own where the name could not be
/// used at all, else `message` with the refusal where the host gave one.
unexpected<Failure> failOn(const DosError& error, std::string message,
                           int status = kStatusCannotOpen);
/// A board file whose reading failed before its end: what it would have said is not known,
/// so nothing may be judged by it.
unexpected<Failure> failUnreadableFile(std::string_view name, std::optional<HostRefusal> refusal);
/// A file that could not be made or written whole.
unexpected<Failure> failUnwritableFile(std::string_view name, std::optional<HostRefusal> refusal);
/// The new download file is in place but the file it replaced, kept under the hidden name
/// `kept`, could not take the backup's name: "Could not make backup file", the reason, and
/// where the replaced file is.
unexpected<Failure> failKeptAside(std::string_view backup, std::string_view kept,
                                  std::optional<HostRefusal> refusal);
/// A directory that exists but cannot be read: the files it holds are not known to be gone,
/// so nothing may be judged without it.
unexpected<Failure> failUnreadableDirectory(std::string_view entry,
                                            std::optional<HostRefusal> refusal);

}  // namespace siftlist

#endif  // SIFTLIST_DOS_FAILURE_H_
