// A failure that ends the run, as a value.
#include "dos/failure.h"

#include <utility>

#include "dos/messages.h"

namespace siftlist {

// Builds Failure values and turns one into the text to print; nothing here writes or exits. The
// named builders pick a message and kStatusCannotOpen, and all but failKeptAside go through
// failRefused, which sends them to standard error. failureText joins the message, the refusal line
// and `after`. It adds a line end only before a refusal and only where the message lacks one, so a
// message without a refusal keeps its exact bytes.
std::string failureText(const Failure& failure) {
  std::string text = failure.message;
  if (failure.refusal) {
    // The operator learns which host file it was and why, without the message changing for
    // the scripts that look for it.
    if (!text.ends_with('\n'))
      text += '\n';
    text += refusalLine(failure.refusal->path.text(), failure.refusal->reason);
  }
  text += failure.after;
  return text;
}

unexpected<Failure> fail(std::string message, int status, Stream stream) {
  return unexpected(Failure{std::move(message), status, stream, std::nullopt, {}});
}

unexpected<Failure> failRefused(std::string message, int status,
                                std::optional<HostRefusal> refusal) {
  return unexpected(Failure{std::move(message), status, Stream::kErr, std::move(refusal), {}});
}

unexpected<Failure> failOn(const DosError& error, std::string message, int status) {
  // A setup failure wins: the caller's message and status are dropped. It is copied because
  // `error` is const.
  if (error.setup)
    return unexpected(*error.setup);
  return failRefused(std::move(message), status, error.refusal);
}

unexpected<Failure> failUnreadableFile(std::string_view name, std::optional<HostRefusal> refusal) {
  return failRefused(couldNotReadFileMessage(name), kStatusCannotOpen, std::move(refusal));
}

unexpected<Failure> failUnwritableFile(std::string_view name, std::optional<HostRefusal> refusal) {
  return failRefused(couldNotWriteFileMessage(name), kStatusCannotOpen, std::move(refusal));
}

unexpected<Failure> failKeptAside(std::string_view backup, std::string_view kept,
                                  std::optional<HostRefusal> refusal) {
  // Built directly because failRefused leaves `after` empty, and the kept-file line must come
  // after the refusal.
  return unexpected(Failure{couldNotMakeBackupMessage(backup), kStatusCannotOpen, Stream::kErr,
                            std::move(refusal), replacedFileKeptLine(kept)});
}

unexpected<Failure> failUnreadableDirectory(std::string_view entry,
                                            std::optional<HostRefusal> refusal) {
  return failRefused(couldNotReadDirectoryMessage(entry), kStatusCannotOpen, std::move(refusal));
}

}  // namespace siftlist
