// DOS names on the host: the 8.3 test and wildcard matching against plain models, and
// hostPath, list, locate and fileSize on a small tree with mixed-case names, links and a
// link loop. The input is a pattern and a name, apart at a NUL byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_files.h"
#include "fake_host.h"
#include "fuzz_support.h"

namespace {

using siftlist::fuzz::check;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Each character goes to the char overload above, which changes ASCII letters only, so a byte such
// as 0xE9 stays as it is.
std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    c = upper(c);
  return result;
}

// One part of a name (base or extension) against one part of a pattern, `width` characters
// wide and blank-padded: '?' takes any character or a blank, '*' takes the rest.
bool partMatches(std::string_view pattern, std::string_view name, std::size_t width) {
  // With width 8, pattern "A" against name "AB" fails at k = 1, where the padding blank meets 'B',
  // while "A?" matches "A" because '?' takes the blank. Characters past the width are not
  // compared.
  for (std::size_t k = 0; k < width; ++k) {
    char p = k < pattern.size() ? pattern[k] : ' ';
    // Whatever the pattern holds after '*' is ignored, so "A*B" matches "AC".
    if (p == '*')
      return true;
    char n = k < name.size() ? name[k] : ' ';
    if (p != '?' && upper(p) != upper(n))
      return false;
  }
  return true;
}

// "A.B.C" gives base "A" and extension "B"; a text without a dot is all base. Both results are
// views into the text.
void splitName(std::string_view text, std::string_view& base, std::string_view& extension) {
  std::size_t dot = text.find('.');
  base = text.substr(0, dot);
  extension = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  extension = extension.substr(0, extension.find('.'));
}

// Because a missing extension is blank-padded, "*" matches "README" but not "A.ZIP"; that takes
// "*.*" or "*.ZIP".
bool modelWildcard(std::string_view pattern, std::string_view name) {
  std::string_view patternBase, patternExtension, nameBase, nameExtension;
  splitName(pattern, patternBase, patternExtension);
  splitName(name, nameBase, nameExtension);
  return partMatches(patternBase, nameBase, 8) && partMatches(patternExtension, nameExtension, 3);
}

// "C:\X\*.ZIP" and "C:*.ZIP" both give "*.ZIP". The drive prefix matters only when no separator
// was found, since otherwise the cut already lies beyond it.
std::string_view lastComponent(std::string_view pattern) {
  std::size_t split = pattern.find_last_of("\\/");
  split = split == std::string_view::npos ? 0 : split + 1;
  if (split == 0 && pattern.size() >= 2 && pattern[1] == ':' &&
      ((pattern[0] >= 'A' && pattern[0] <= 'Z') || (pattern[0] >= 'a' && pattern[0] <= 'z')))
    split = 2;
  return pattern.substr(split);
}

// Runs only on patterns that are not on an unmapped drive, as it demands that the listing succeed.
// An empty listing passes; the remaining checks apply to the entries that came back.
void checkListing(siftlist::DosFiles& files, std::string_view pattern,
                  siftlist::ListFilter filter) {
  std::vector<siftlist::DosEntry> entries;
  bool listed = files.list(pattern, filter, entries).has_value();
  check(listed, "every directory of the tree can be read");
  std::string_view wanted = lastComponent(pattern);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const siftlist::DosEntry& entry = entries[i];
    check(siftlist::isDosName(entry.name) && entry.name[0] != '.', "listed names are 8.3");
    check(entry.name == upper(entry.name), "listed names are upper case");
    check(siftlist::matchesWildcard(wanted, entry.name), "listed names match the pattern");
    check(entry.attribute == siftlist::kAttributePlain ||
              (entry.attribute == siftlist::kAttributeDirectory &&
               filter == siftlist::ListFilter::kWithDirectories),
          "directories only when asked for");
    // Equal neighbours are allowed, because host names that differ only in case become the same
    // listed name. std::string compares chars as unsigned bytes, so 0xE9 sorts after the ASCII
    // letters.
    if (i > 0)
      check(!(entry.name < entries[i - 1].name), "byte order of names");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts = siftlist::fuzz::splitInput(input, '\0', 2);
  std::string_view pattern = parts[0];
  // splitInput gives at least one part, so parts[0] exists even for empty input. Without a NUL the
  // same text serves as pattern and name.
  std::string_view name = parts.size() > 1 ? parts[1] : parts[0];

  check(siftlist::isDosName(name) == siftlist::fuzz::modelIsDosName(name), "8.3 test");
  // The name is folded first because listed names are upper case; the pattern keeps its case,
  // which the match must ignore.
  std::string listed = upper(name);
  check(siftlist::matchesWildcard(pattern, listed) == modelWildcard(pattern, listed),
        "wildcard match");
  check(siftlist::matchesWildcard(pattern, listed) ==
            siftlist::matchesWildcard(upper(pattern), listed),
        "patterns match without case");
  // The 8.3 model rejects only blanks and control characters, so '*' and '?' pass it and have to
  // be excluded separately.
  if (siftlist::fuzz::modelIsDosName(name) && name.find_first_of("*?") == std::string_view::npos) {
    check(siftlist::matchesWildcard(name, listed), "a name matches itself");
    check(siftlist::matchesWildcard("*.*", listed), "*.* matches every name");
  }

  siftlist::FakeHost host;
  // Relative host paths start here: drive D's "data" and the PATH entry "rel" have their files
  // under /bbs/PCB below.
  host.cwd = "/bbs/PCB";
  host.env["SIFTLIST_DRIVE_C"] = "/bbs";
  host.env["SIFTLIST_DRIVE_D"] = "data";
  host.env["SIFTLIST_DRIVE_E"] = "";
  // The entries are an absolute directory, a relative one, an empty one and one that does not
  // exist.
  host.env["PATH"] = "/bbs/Files:rel::/nowhere";
  host.addFile("/bbs/PCB/PCBOARD.DAT", "x");
  // This directory and the next line's differ only in case, so a DOS name for either has two
  // candidates on the host.
  host.addFile("/bbs/Files/a.zip", "aa");
  host.addFile("/bbs/files/B.ZIP", "b");
  host.addFile("/bbs/Files/LONGFILENAME.TXT", "");
  host.addFile("/bbs/Files/.hidden", "");
  host.addFile("/bbs/Files/\xe9t\xe9.zip", "");
  host.addFile("/bbs/Files/tab\tname", "");
  host.addDirectory("/bbs/Files/Sub");
  // The three links lead to the parent directory, to themselves and to a path that does not exist.
  host.addLink("/bbs/Files/up", "..");
  host.addLink("/bbs/Files/loop", "loop");
  host.addLink("/bbs/Files/gone", "/nowhere/at/all");
  host.addFile("/bbs/PCB/data/D.TXT", "ddd");
  host.addFile("/bbs/PCB/rel/R.PTH", "");
  siftlist::DosFiles files(host);

  // Only a letter other than C or D before the colon counts, in either case; "1:X" is no drive and
  // goes on to the general checks.
  bool unmapped =
      pattern.size() >= 2 && pattern[1] == ':' &&
      std::string_view("CcDd").find(pattern[0]) == std::string_view::npos &&
      ((pattern[0] >= 'A' && pattern[0] <= 'Z') || (pattern[0] >= 'a' && pattern[0] <= 'z'));
  if (unmapped) {
    // A name on a drive without a directory fails with the setup's failure, which ends the
    // run; only locate goes on past it.
    std::optional<siftlist::HostPath> found = files.locate(pattern);
    check(!found || found->text().starts_with("/bbs/Files/") ||
              found->text().starts_with("/bbs/PCB/"),
          "locate goes on along PATH past an unmapped drive");
    siftlist::DosResult<siftlist::HostPath> path = files.hostPath(pattern);
    // The order of the operands matters: error() is read only once the path is known to be absent,
    // and the status only once a setup failure is known to be there.
    check(!path && path.error().setup && path.error().setup->status == 255,
          "an unmapped drive fails with the failure that ends the run");
    // A failed check aborts, so the check above guarantees that setup holds a value here.
    check(siftlist::failureText(*path.error().setup).starts_with("\n ERROR: Drive "),
          "with the drive's message");
    check(host.out.empty() && host.err.empty(), "the DOS view prints nothing");
    // The checks below require hostPath and list to succeed, which a name on an unmapped drive
    // cannot satisfy.
    return 0;
  }
  siftlist::DosResult<siftlist::HostPath> path = files.hostPath(pattern);
  check(path.has_value(), "every directory of the tree can be read to match a name");
  if (path) {
    check(path->text().starts_with('/'), "host paths are absolute");
    // For example, "/a\b" must come back as "/a/b", with no case matching or other change.
    if (pattern.starts_with('/')) {
      // Used as it stands, but for '\\', which separates its components as '/' does.
      std::string asHost(pattern);
      std::replace(asHost.begin(), asHost.end(), '\\', '/');
      check(path->text() == asHost, "a host path is used as it stands, '\\' as '/'");
    }
  }
  checkListing(files, pattern, siftlist::ListFilter::kPlainFiles);
  // Only this second pass may return entries with the directory attribute, such as SUB.
  checkListing(files, pattern, siftlist::ListFilter::kWithDirectories);
  std::optional<siftlist::HostPath> found = files.locate(pattern);
  if (pattern.find_first_of("*?") != std::string_view::npos)
    check(!found, "a name with a wildcard is never found");
  if (found)
    check(found->text().starts_with('/') && host.exists(*found),
          "locate gives a host path that exists");
  // The call must give a value whatever the pattern is, even one that names nothing; a failure or
  // a number below -1 stops the run.
  siftlist::Outcome<std::int64_t> bytes = files.fileSize(pattern);
  check(bytes && *bytes >= -1, "a size or -1");
  check(host.out.empty() && host.err.empty(), "the DOS view prints nothing");
  return 0;
}
