// Collects the board's download directories from the area file, the download path files
// and their index files.
#include "discovery/download_paths.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dos/messages.h"
#include "host/line_reader.h"

namespace siftlist {
namespace {

constexpr int kAreaGroupLines = 33;
constexpr std::uint64_t kIndexHeaderSize = 128;
constexpr std::uint64_t kIndexRecordSize = 13;
constexpr std::size_t kIndexFieldSize = 64;
constexpr std::size_t kIndexBlock = kIndexFieldSize * 4096;

// A directory named without its closing separator lists the entries of the directory above
// whose names begin with its last part, never the directory it means.
bool endsInSeparator(std::string_view text) { return text.find_last_of("\\/:") == text.size() - 1; }

// Adds the directory fields of the index file that a '%' line names.
// An index file that is merely short has no fields; one that cannot be read may have had
// any, and fails.
Outcome<> readIndexFile(DosFiles& files, const std::string& line, NameList& directoryList,
                        NamedDirectories* named) {
  std::string_view name = std::string_view(line).substr(1);
  DosResult<std::unique_ptr<ByteSource>> opened = files.openRead(name);
  if (!opened)
    return failOn(opened.error(), couldNotOpenIndexMessage(line));
  ByteSource& source = **opened;
  std::array<char, 2> count{};
  IoResult<std::size_t> got = source.readAt(0, count.data(), count.size());
  if (!got)
    return failUnreadableFile(name, std::move(got).error().refusal);
  if (*got < 2)
    return {};
  auto records = static_cast<std::int16_t>(static_cast<std::uint16_t>(
      static_cast<unsigned char>(count[0]) | (static_cast<unsigned char>(count[1]) << 8)));
  // A negative record count would point before the fields; such an index has none.
  if (records < 0)
    return {};
  std::uint64_t offset = kIndexHeaderSize + kIndexRecordSize * static_cast<std::uint64_t>(records);
  if (IoResult<> sought = source.seek(offset); !sought)
    return failUnreadableFile(name, std::move(sought).error().refusal);

  std::vector<char> block(kIndexBlock);
  for (;;) {
    // Fill whole fields; only the file's end may leave the last one short.
    std::size_t filled = 0;
    while (filled < block.size()) {
      IoResult<std::size_t> more = source.read(block.data() + filled, block.size() - filled);
      if (!more)
        return failUnreadableFile(name, std::move(more).error().refusal);
      if (*more == 0)
        break;
      filled += *more;
    }
    for (std::size_t at = 0; at < filled; at += kIndexFieldSize) {
      std::string_view field(block.data() + at, std::min(kIndexFieldSize, filled - at));
      // A field's text ends at its first NUL; a line feed ends it too, as in a text read.
      std::string_view text = field.substr(0, field.find_first_of(std::string_view("\0\n", 2)));
      if (!text.empty() && !directoryList.contains(text)) {
        directoryList.add(text);
        if (named != nullptr && endsInSeparator(text))
          named->add(text, name);
        else if (named != nullptr)
          named->addUnseen(text, name, "the field does not end in \\");
      }
    }
    if (filled < block.size())
      return {};
  }
}

}  // namespace

Outcome<> collectDownloadPathFiles(DosFiles& files, std::string_view areaFileName,
                                   NameList& downloadPathFileList) {
  DosResult<std::unique_ptr<ByteSource>> source = files.openRead(areaFileName);
  if (!source)
    return failOn(source.error(), errorOpeningMessage(areaFileName));
  LineReader reader(**source, LineReader::kBoardFileLimit);
  std::string_view line;
  for (;;) {
    for (int skipped = 1; skipped < kAreaGroupLines; ++skipped) {
      if (!reader.next(line))
        break;
    }
    if (!reader.next(line))
      break;
    if (!line.empty() && line != "." && !downloadPathFileList.contains(line))
      downloadPathFileList.add(line);
  }
  if (reader.failed())
    return failUnreadableFile(areaFileName, reader.failure().refusal);
  return {};
}

Outcome<> collectDownloadDirectories(DosFiles& files, NameList& directoryList,
                                     const NameList& downloadPathFileList,
                                     NamedDirectories* named) {
  if (downloadPathFileList.empty())
    return fail(std::string(kNoDownloadPathFilesMessage), kStatusNoDirectories);
  for (const std::string& pathFile : downloadPathFileList) {
    DosResult<std::unique_ptr<ByteSource>> source = files.openRead(pathFile);
    if (!source)
      return failOn(source.error(), couldNotOpenListMessage(pathFile));
    LineReader reader(**source, LineReader::kBoardFileLimit);
    std::string_view view;
    while (reader.next(view)) {
      std::string line(view);
      // A '%' line stays in the list too, so each index file is read once a run.
      if (directoryList.contains(line))
        continue;
      bool indexLine = !line.empty() && line[0] == '%';
      if (indexLine) {
        if (Outcome<> read = readIndexFile(files, line, directoryList, named); !read)
          return read;
      }
      directoryList.add(line);
      if (named == nullptr || indexLine)
        continue;
      if (line.empty() || endsInSeparator(line))
        named->add(line, pathFile);
      else
        named->addUnseen(line, pathFile, "the line does not end in \\");
    }
    if (reader.failed())
      return failUnreadableFile(pathFile, reader.failure().refusal);
  }
  return {};
}

}  // namespace siftlist
