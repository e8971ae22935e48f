// Collects the directories to scan from the operator's path list file, with every
// subdirectory of each.
#include "discovery/path_list.h"

#include <string>
#include <utility>
#include <vector>

#include "dos/messages.h"
#include "host/line_reader.h"

namespace siftlist {
namespace {

// Every directory is entered at most once in a run: links that reach one directory by many
// paths (or loop back to an ancestor) would otherwise make the walk take exponential time.
Outcome<> walk(DosFiles& files, std::string_view path, NameList& directoryList,
               EnteredDirectories& entered) {
  std::string entry = std::string(path) + "\\";
  Outcome<std::optional<DirectoryIdentity>> judged = files.directoryIdentity(entry);
  if (!judged)
    return unexpected(std::move(judged).error());
  const std::optional<DirectoryIdentity>& identity = *judged;
  if (identity && entered.count(*identity) != 0)
    return {};
  // The directory is entered before it is looked at, so a missing one is entered too.
  if (!directoryList.contains(entry))
    directoryList.add(entry);
  if (!identity)
    return {};

  std::vector<DosEntry> entries;
  std::vector<DosEntry> aliased;
  if (DosResult<> listed =
          files.list(entry + "*.*", ListFilter::kWithDirectories, entries, nullptr, &aliased);
      !listed)
    return failOn(listed.error(), couldNotReadDirectoryMessage(entry));
  entered.insert(*identity);
  for (const DosEntry& subdirectory : entries) {
    if (subdirectory.attribute != kAttributeDirectory)
      continue;
    if (Outcome<> walked = walk(files, entry + subdirectory.name, directoryList, entered); !walked)
      return walked;
  }
  // A folder that the board sees under an alias (a long name, a blank, a name twinned by
  // case) is entered by its host name, so its files are listed as any others.
  for (const DosEntry& subdirectory : aliased) {
    if (subdirectory.attribute != kAttributeDirectory ||
        subdirectory.name.find('\\') != std::string::npos)
      continue;
    if (Outcome<> walked = walk(files, entry + subdirectory.name, directoryList, entered); !walked)
      return walked;
  }
  return {};
}

bool isBlankLed(std::string_view line) {
  char c = line[0];
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

}  // namespace

Outcome<> walkDirectoryTree(DosFiles& files, std::string_view path, NameList& directoryList,
                            EnteredDirectories& entered) {
  return walk(files, path, directoryList, entered);
}

Outcome<> collectPathListDirectories(DosFiles& files, NameList& directoryList,
                                     const HostPath& pathListFile, NamedDirectories* named) {
  IoResult<std::unique_ptr<ByteSource>> source = files.openRead(pathListFile);
  if (!source)
    return failRefused(couldNotOpenListMessage(pathListFile.text()), kStatusCannotOpen,
                       std::move(source).error().refusal);
  LineReader reader(**source, LineReader::kBoardFileLimit);
  std::string_view line;
  EnteredDirectories entered;
  while (reader.next(line)) {
    if (line.empty() || isBlankLed(line))
      continue;
    std::string path(line);
    if (path.back() == '\\')
      path.pop_back();
    if (Outcome<> walked = walkDirectoryTree(files, path, directoryList, entered); !walked)
      return walked;
    // The walk's roots are the board's areas; the subdirectories it finds are not named,
    // since an area may well have none.
    if (named != nullptr)
      named->add(path + "\\", pathListFile.text());
  }
  if (reader.failed())
    return failUnreadableFile(pathListFile.text(), reader.failure().refusal);
  return {};
}

}  // namespace siftlist
