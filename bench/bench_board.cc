// Inputs made in code for the benchmarks: 8.3 file names and download files.
#include "bench_board.h"

#include <cstdio>
#include <random>
#include <unordered_set>

namespace siftlist {
namespace {

// Builds repeatable benchmark input: a seed gives a list of distinct names, the names give a
// download file, and the same names fill a directory tree in the memory host. makeDownloadFile
// mixes the caller's names with a small list of strangers made by makeNames under another seed, so
// lookups can both hit and miss. The order of the random draws is part of the result: a draw
// added, dropped or moved changes every later value of the same seed.
constexpr const char* kExtensions[] = {"ZIP", "ZIP", "ZIP", "EXE", "ARJ", "LZH", "TXT", "COM"};
constexpr const char* kUploaders[] = {"SYSOP", "JOHN DOE", "MARY SMITH", "BOB JONES"};
constexpr const char* kDescriptions[] = {"Shareware utility", "game", "archiver", "BBS door update",
                                         "graphics viewer",   "fonts"};

std::string randomName(std::mt19937& random) {
  static constexpr char kFirst[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static constexpr char kTail[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  std::string name(1, kFirst[random() % 26]);
  // One first letter and 3 to 7 more characters make a stem of 4 to 8, which fits the 8 of an 8.3
  // name.
  std::size_t length = 3 + random() % 5;
  for (std::size_t i = 0; i < length; ++i)
    name += kTail[random() % 37];
  name += '.';
  // ZIP fills three of the eight places, so about three names in eight get it.
  name += kExtensions[random() % 8];
  return name;
}

}  // namespace

std::vector<std::string> makeNames(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::unordered_set<std::string> taken;
  std::vector<std::string> names;
  // A name drawn twice is skipped and another is drawn, so `count` must stay below the number of
  // names randomName can make, or the loop has no end.
  while (names.size() < count) {
    std::string name = randomName(random);
    if (taken.insert(name).second)
      names.push_back(std::move(name));
  }
  return names;
}

std::string makeDownloadFile(std::size_t entries, const std::vector<std::string>& present,
                             unsigned seed) {
  std::mt19937 random(seed);
  // 65000 present names give 6501 candidates; the + 1 asks for one even when `present` is empty.
  std::vector<std::string> missing = makeNames(present.size() / 10 + 1, seed + 1);
  std::unordered_set<std::string> known(present.begin(), present.end());
  // Another seed can still draw a name that is present, and such a name would not count as
  // missing.
  std::erase_if(missing, [&](const std::string& name) { return known.count(name) != 0; });
  std::string text;
  text.reserve(entries * 64);
  char line[160];
  auto draw = [&](unsigned below) { return static_cast<unsigned>(random() % below); };
  for (std::size_t i = 0; i < entries; ++i) {
    // Old years run from 1985 to 1993 and the others from 1996 to 2005, so no line falls close to
    // the 01-01-1995 boundary.
    bool old = draw(10) < 3;
    int year = static_cast<int>(old ? 1985 + draw(9) : 1996 + draw(10));
    // The draw stands before the test for an empty list, so it is made either way.
    const std::string& name = draw(10) == 0 || present.empty() ? missing[random() % missing.size()]
                                                               : present[random() % present.size()];
    // One draw after another, so the text does not depend on argument evaluation order.
    unsigned flag = draw(2);
    unsigned month = 1 + draw(12);
    unsigned day = 1 + draw(28);
    const char* uploader = kUploaders[draw(4)];
    unsigned size = 100 + draw(2000000);
    const char* description = kDescriptions[draw(6)];
    int length = std::snprintf(line, sizeof line, "%zu,%u,%02u-%02u-%04d,%s,%s,%u,%s\r\n", i + 1,
                               flag, month, day, year, uploader, name.c_str(), size, description);
    text.append(line, static_cast<std::size_t>(length));
  }
  return text;
}

std::vector<std::string> addDownloadDirectories(MemoryHost& host,
                                                const std::vector<std::string>& names,
                                                std::size_t directories) {
  host.directories["/board"] = {HostEntry{"FILES", EntryKind::kDirectory, {}, {}}};
  // Inserting into a std::map leaves references to its other values valid, so `top` survives the
  // insertions in the loop.
  std::vector<HostEntry>& top = host.directories["/board/FILES"];
  std::vector<std::string> entries;
  for (std::size_t d = 0; d < directories; ++d) {
    // For d = 7, "1007" becomes "D007". At most 1000 directories fit: d = 1000 would give "2000"
    // and so D000 again.
    std::string directory = std::to_string(1000 + d);  // D000 to D999.
    directory[0] = 'D';
    top.push_back(HostEntry{directory, EntryKind::kDirectory, {}, {}});
    std::vector<HostEntry>& listing = host.directories["/board/FILES/" + directory];
    // Names are dealt out like cards: with 65000 names and 1000 directories, D007 gets names 7,
    // 1007, 2007 and so on, 65 in all.
    for (std::size_t i = d; i < names.size(); i += directories)
      listing.push_back(HostEntry{names[i], EntryKind::kFile, {}, {}});
    entries.push_back("FILES\\" + directory + "\\");
  }
  return entries;
}

}  // namespace siftlist
