// Takes the area file name and the download file name from PCBOARD.DAT.
#include "discovery/bbs_configuration.h"

#include <optional>

#include "dos/fatal.h"
#include "dos/messages.h"
#include "host/line_reader.h"

namespace siftlist {

HostPath readBbsConfiguration(DosFiles& files, std::string& areaFileName,
                              std::string& downloadFileName) {
  std::optional<HostPath> fullPath = files.locate("PCBOARD.DAT");
  if (!fullPath)
    fatalExit(files.host(), Stream::kErr, kNoPcboardDatMessage, kStatusCannotOpen);
  // It names the file that the run replaces: one that others can change could name any file.
  files.requireOwnPlace(files.host().realPath(*fullPath).value_or(*fullPath));
  IoResult<std::unique_ptr<ByteSource>> source = files.openRead(*fullPath);
  if (!source)
    failRefused(files.host(), pcboardDatUnopenedMessage(fullPath->text()), kStatusCannotOpen,
                source.error().refusal);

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
    failUnreadableFile(files.host(), fullPath->text(), reader.failure().refusal);
  return *fullPath;
}

void failNameNotGiven(Host& host, std::string_view message, const HostPath& configurationFile,
                      int line) {
  failRefused(host, message, kStatusCannotOpen,
              HostRefusal{configurationFile, givesNoNameReason(line)});
}

}  // namespace siftlist
