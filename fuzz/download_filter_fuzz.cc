// The whole run over an in-memory board whose download file is the input: quick or slow
// mode, with or without the existence scan and a -p cutoff, chosen by the first bytes, and
// with mode bit 8 the host names of the board's files as well (one a line, up to a NUL), with
// mode bit 16 --allow-missing (the board names a directory that is not there). The
// new download file, the backup and every line of the console must be what a plain model of
// the filter gives.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fake_host.h"
#include "fuzz_support.h"
#include "run/run_sequence.h"

namespace {

using siftlist::fuzz::check;

std::string kilobytes(std::size_t size) { return std::to_string((size + 1023) / 1024); }

std::string boardFile(std::size_t lines, std::size_t at, const std::string& name,
                      std::size_t at2 = 0, const std::string& name2 = "") {
  std::string text;
  for (std::size_t line = 1; line <= lines; ++line) {
    if (line == at)
      text += name;
    else if (line == at2)
      text += name2;
    else
      text += "line " + std::to_string(line);
    text += "\r\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() < 4)
    return 0;
  auto mode = static_cast<unsigned char>(input[0]);
  bool slow = (mode & 1u) != 0;
  bool scan = (mode & 2u) == 0;
  bool dated = (mode & 4u) != 0;
  bool allowMissing = (mode & 16u) != 0;
  siftlist::CutoffDate cutoff;
  cutoff.month = static_cast<std::int16_t>(static_cast<unsigned char>(input[1]) % 12 + 1);
  cutoff.day = static_cast<std::int16_t>(static_cast<unsigned char>(input[2]) % 31 + 1);
  cutoff.year = static_cast<std::int16_t>(static_cast<unsigned char>(input[3]) % 99 + 1);
  std::string_view rest = input.substr(4);
  std::vector<std::string> names;
  if ((mode & 8u) != 0) {
    std::vector<std::string_view> parts = siftlist::fuzz::splitInput(rest, '\0', 2);
    rest = parts.size() > 1 ? parts[1] : std::string_view();
    for (std::string_view name : siftlist::fuzz::splitInput(parts[0], '\n', 200)) {
      if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos)
        names.emplace_back(name.substr(0, 40));
    }
  }
  std::string download(rest);

  std::vector<std::string> arguments = {"SIFTLIST.EXE"};
  if (slow)
    arguments.emplace_back("-s");
  if (!scan)
    arguments.emplace_back("-n");
  if (allowMissing)
    arguments.emplace_back("--allow-missing");
  if (dated) {
    arguments.push_back("-p" + std::to_string(cutoff.month) + "/" + std::to_string(cutoff.day) +
                        "/" + std::to_string(cutoff.year));
  }

  siftlist::FakeHost host;
  host.cwd = "/bbs";
  host.memory = 128000 + 13 * 256;  // A small table: 256 names, more than a board here has.
  host.addFile("/bbs/PCBOARD.DAT", boardFile(46, 31, "AREA.DAT", 46, "DLOAD.LST"));
  host.addFile("/bbs/AREA.DAT", boardFile(33, 33, "DLPATH.LST"));
  host.addFile("/bbs/DLPATH.LST", "FILES\\\r\nGONE\\\r\n");
  host.addFile("/bbs/FILES/FILE.ZIP", "");
  host.addFile("/bbs/FILES/a.zip", "");
  host.addFile("/bbs/FILES/\xe9t\xe9.zip", "");
  host.addFile("/bbs/FILES/LONGNAME.TEXT", "");
  host.addFile("/bbs/FILES/.HIDDEN", "");
  host.addDirectory("/bbs/FILES/SUB.ZIP");
  host.addFile("/bbs/DLOAD.LST", download);
  std::set<std::string, std::less<>> present = {"FILE.ZIP", "A.ZIP", "\xe9T\xe9.ZIP"};
  for (const std::string& name : names) {
    host.addFile("/bbs/FILES/" + name, "");
    // The listing gives 8.3 names, not hidden ones, with ASCII letters in upper case.
    if (siftlist::fuzz::modelIsDosName(name) && name[0] != '.') {
      std::string listed = name;
      for (char& c : listed)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      present.insert(listed);
    }
  }

  int status = siftlist::endStatus(host, siftlist::runSiftlist(host, arguments));
  siftlist::fuzz::FilterResult result =
      siftlist::fuzz::modelFilter(download, dated, cutoff, scan, present);
  // GONE\ lists nothing: an entry dropped as gone may be there, so the run stops after the
  // counts and changes nothing, unless told the area is gone on purpose.
  bool stops = scan && result.missing > 0 && !allowMissing;
  check(status == (stops ? 255 : -1), "a board held in memory has a complete run or stops");
  if (stops) {
    check(host.fileContent("/bbs/DLOAD.LST") == download, "the download file is untouched");
    check(!host.hasFile("/bbs/DLOAD.OLD"), "no backup made");
  } else {
    check(host.fileContent("/bbs/DLOAD.LST") == result.output, "the new download file");
    check(host.fileContent("/bbs/DLOAD.OLD") == download, "the backup holds the old file");
  }
  check(!host.hasFile("/bbs/DOWNLOAD.$$$") && !host.hasFile("/bbs/DLX.$$$") &&
            !host.hasFile("/bbs/DLX.SRT"),
        "no temporary file left");

  std::string expected =
      "\n\nSiftlist - Version 1.0.\nCopyright (c) 2026 The Siftlist Authors. MIT License.\n\n"
      "Reading BBS Information.\n";
  if (scan) {
    expected += "Building system file list.\nSorting system file list.\n";
    if (slow)
      expected += "Sorting file list." + std::string(23, '.') + ".\n";
  }
  expected +=
      "Filtering: DLOAD.LST\n\nTotal lines processed:    " + std::to_string(result.lines) + "\n";
  if (scan)
    expected += "Files no longer on board: " + std::to_string(result.missing) + "\n";
  if (dated)
    expected += "Entries deleted by age:   " + std::to_string(result.tooOld) + "\n";
  expected += "Entries Remaining:        " +
              std::to_string(result.lines - result.missing - result.tooOld) + "\n";
  if (stops) {
    check(host.out == expected, "the console report up to the counts");
    check(host.err ==
              "\n ERROR: Download directory not available: GONE\\\n"
              "  /bbs/GONE: No such file or directory\n"
              "  named in DLPATH.LST\n"
              "\n ERROR: Nothing was changed. Mount the disk or correct the line, or run with "
              "--allow-missing.\n",
          "the unseen directory named on standard error");
    return 0;
  }
  expected += "\nInitial file size: " + kilobytes(download.size()) +
              "k\nFinal file size:   " + kilobytes(result.output.size()) +
              "k\nTime Elapsed:  0 seconds.\n\n";
  check(host.out == expected, "the console report");
  check(host.err.empty(), "nothing on standard error");
  return 0;
}
