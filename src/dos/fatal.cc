// The one way out of a run that cannot go on.
#include "dos/fatal.h"

#include <cstdlib>
#include <string>

#include "dos/messages.h"

namespace siftlist {

void fatalExit(Host& host, Stream stream, std::string_view message, int status) {
  host.write(stream, message);
  host.exit(status);
  std::abort();  // host.exit does not return; GCC wants a non-virtual noreturn call here.
}

void failRefused(Host& host, std::string_view message, int status,
                 const std::optional<HostRefusal>& refusal) {
  std::string text(message);
  if (refusal) {
    // The operator learns which host file it was and why, without the message changing for
    // the scripts that look for it.
    if (!text.ends_with('\n'))
      text += '\n';
    text += refusalLine(refusal->path.text(), refusal->reason);
  }
  fatalExit(host, Stream::kErr, text, status);
}

void failUnreadableFile(Host& host, std::string_view name,
                        const std::optional<HostRefusal>& refusal) {
  failRefused(host, couldNotReadFileMessage(name), kStatusCannotOpen, refusal);
}

void failUnwritableFile(Host& host, std::string_view name,
                        const std::optional<HostRefusal>& refusal) {
  failRefused(host, couldNotWriteFileMessage(name), kStatusCannotOpen, refusal);
}

void failKeptAside(Host& host, std::string_view backup, std::string_view kept,
                   const std::optional<HostRefusal>& refusal) {
  std::string text = couldNotMakeBackupMessage(backup);
  if (refusal)
    text += refusalLine(refusal->path.text(), refusal->reason);
  text += replacedFileKeptLine(kept);
  fatalExit(host, Stream::kErr, text, kStatusCannotOpen);
}

void failUnreadableDirectory(Host& host, std::string_view entry,
                             const std::optional<HostRefusal>& refusal) {
  failRefused(host, couldNotReadDirectoryMessage(entry), kStatusCannotOpen, refusal);
}

}  // namespace siftlist
