// Takes the area file name and the download file name from PCBOARD.DAT.
#include "discovery/bbs_configuration.h"

#include <optional>
#include <utility>

#include "dos/messages.h"
#include "host/line_reader.h"

namespace siftlist {

Outcome<HostPath> readBbsConfiguration(DosFiles& files, std::string& areaFileName,
                                       std::string& downloadFileName) {
  std::optional<HostPath> fullPath = files.locate("PCBOARD.DAT");
  if (!fullPath)
    return fail(std::string(kNoPcboardDatMessage), kStatusCannotOpen);
  // It names the file that the run replaces: one that others can change could name any file.
  if (Outcome<> trusted =
          files.requireOwnPlace(files.host().realPath(*fullPath).value_or(*fullPath));
      !trusted)
    return unexpected(std::move(trusted).error());
  IoResult<std::unique_ptr<ByteSource>> source = files.openRead(*fullPath);
  if (!source)
    return failRefused(pcboardDatUnopenedMessage(fullPath->text()), kStatusCannotOpen,
                       std::move(source).error().refusal);

  // Lines count reads: a long physical line takes two reads or more.
  LineReader reader(**source, LineReader::kBoardFileLimit);
  for (int line = 1; line < kAreaFileLine; ++line)
    (void)reader.nextOrEmpty();
  areaFileName = reader.nextOrEmpty();
  for (int line = kAreaFileLine + 1; line < kDownloadFileLine; ++line)
    (void)reader.nextOrEmpty();
  downloadFileName = reader.nextOrEmpty();
  // A read error is no short file: the names it gave would be wrong.
  if (reader.failed())
    return failUnreadableFile(fullPath->text(), reader.failure().refusal);
  return *std::move(fullPath);
}

unexpected<Failure> failNameNotGiven(std::string message, const HostPath& configurationFile,
                                     int line) {
  return failRefused(std::move(message), kStatusCannotOpen,
                     HostRefusal{configurationFile, givesNoNameReason(line)});
}

}  // namespace siftlist
