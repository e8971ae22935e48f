// Tests of the names a DOS emulator shows: which names have an alias's shape, which host
// names an alias fits, the entries a listing gives only under an alias, path components
// written as aliases, and the download file that two host files answer to.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dos/dos_files.h"
#include "fake_host.h"

namespace siftlist {
namespace {

struct ShapeCase {
  const char* name;
  bool aliasShaped;
};

TEST(DosAliasesTest, AliasShapedNames) {
  constexpr ShapeCase kCases[] = {
      {"COMMAN~1.ZIP", true}, {"A~1", true},          {"LONGF~10", true},
      {"A~1234", true},       {"comman~1.zip", true},  // Shaped, though it fits nothing.
      {"~1.ZIP", false},      {"ABC~.ZIP", false},    {"AB~1X.ZIP", false},
      {"A~B~1", false},       {"ABCDEFG~1", false},   {"AB~1.ZIPX", false},
      {"COMMAND.COM", false}, {"AB ~1.ZIP", false},   {"", false},
  };
  for (const ShapeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isAliasShaped(c.name), c.aliasShaped);
  }
}

struct FitCase {
  const char* alias;
  const char* hostName;
  bool fits;
};

TEST(DosAliasesTest, AnAliasFitsByPrefixAndExtensionWhateverItsNumber) {
  constexpr FitCase kCases[] = {
      {"COMMAN~1.ZIP", "Commander Keen 4.zip", true},
      {"COMMAN~7.ZIP", "Commander Keen 4.zip", true},  // The number is not compared.
      {"COMMA~12.ZIP", "Commander Keen 4.zip", true},
      {"C~1.ZIP", "Commander Keen 4.zip", true},  // A shorter prefix.
      {"KEEN~1.ZIP", "Commander Keen 4.zip", false},
      {"COMMAX~1.ZIP", "Commander Keen 4.zip", false},
      {"COMMAN~1.ZI", "Commander Keen 4.zip", true},  // The extension cut.
      {"COMMAN~1.EXE", "Commander Keen 4.zip", false},
      {"COMMAN~1", "Commander Keen 4.zip", false},      // No extension fits only none.
      {"comman~1.zip", "Commander Keen 4.zip", false},  // Bytes compared exactly.
      {"LONGNO~1", "longnoextension", true},
      {"LONGNO~1.TXT", "longnoextension", false},
      {"NAME~2", "NAME.EXT.", true},  // Nothing after the last '.': no extension.
      {"NAME~2.EXT", "NAME.EXT.", false},
      {"NAME~1.TXT", "name.with.dots.txt", true},
      {"NAME~1.WIT", "name.with.dots.txt", false},
      {"A~1.GZ", "a.tar.gz", true},
      {"A~1.TAR", "a.tar.gz", false},
      {"AB~2.ZIP", "A B.ZIP", true},  // Blanks removed.
      {"TRAIL~1.ZIP", "TRAIL.ZIP ", true},
      {"X~1.HTM", "x.html", true},
      {"FILE~1.ZIP", "file.zip", true},
      {"\xC3\x84\xC3\x96\xC3\x9C~1.ZIP", "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC.zip",
       true},
      {"\xC3\x84\xC3\x96~1.ZIP", "\xC3\xA4\xC3\xB6\xC3\xBC.zip", false},  // Only ASCII folds.
  };
  for (const FitCase& c : kCases) {
    SCOPED_TRACE(std::string(c.alias) + " " + c.hostName);
    EXPECT_EQ(fitsAlias(c.alias, reducedName(c.hostName)), c.fits);
  }
}

class AliasListingTest : public testing::Test {
 protected:
  AliasListingTest() {
    host.env["SIFTLIST_DRIVE_C"] = "/c";
    host.cwd = "/c";
    for (const char* name : {"Commander Keen 4.zip", "PLAIN.ZIP", "lower.zip", "FILE.ZIP",
                             "file.zip", ".hidden", "NAME.EXT.", "A B.ZIP"})
      host.addFile(std::string("/c/FILES/") + name, name);
    host.addFile("/c/FILES/Long Directory/IN.ZIP", "in long");
    host.addFile("/c/FILES/Longer Dirt/OUT.ZIP", "in dirt");
    host.addFile("/c/FILES/.hidden dir/X.ZIP", "hidden");
    host.addLink("/c/FILES/dangling long name", "/c/NOWHERE");
  }

  // The listing's names, then " |", then its aliased entries as "name/attribute".
  std::string listed(const std::string& pattern, ListFilter filter) {
    DosFiles files(host);
    std::vector<DosEntry> entries;
    std::vector<DosEntry> aliased;
    EXPECT_TRUE(files.list(pattern, filter, entries, nullptr, &aliased));
    std::string text;
    for (const DosEntry& entry : entries)
      text += entry.name + " ";
    text += "|";
    for (const DosEntry& entry : aliased)
      text += " " + entry.name + "/" + std::to_string(entry.attribute);
    return text;
  }

  std::string opened(const std::string& name) {
    DosFiles files(host);
    DosResult<std::unique_ptr<ByteSource>> source = files.openRead(name);
    if (!source)
      return "(no file)";
    std::string content(64, '\0');
    IoResult<std::size_t> got = (*source)->read(content.data(), content.size());
    EXPECT_TRUE(got);
    return content.substr(0, got.value_or(0));
  }

  FakeHost host;
};

TEST_F(AliasListingTest, ListingGivesTheEntriesShownOnlyUnderAnAlias) {
  // Twins by case are each listed and each aliased; a plain 8.3 name, lower case or not,
  // is listed and never aliased; hidden names and dangling links are neither.
  std::string files = listed("C:\\FILES\\*.*", ListFilter::kPlainFiles);
  std::string withDirectories = listed("C:\\FILES\\*.*", ListFilter::kWithDirectories);
  for (const std::string& text : {files, withDirectories}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(text.starts_with("FILE.ZIP FILE.ZIP LOWER.ZIP PLAIN.ZIP |")) << text;
    for (const char* aliased :
         {" Commander Keen 4.zip/0", " NAME.EXT./0", " A B.ZIP/0", " FILE.ZIP/0", " file.zip/0"})
      EXPECT_NE(text.find(aliased), std::string::npos) << aliased;
    EXPECT_EQ(text.find("PLAIN.ZIP/"), std::string::npos);
    EXPECT_EQ(text.find("lower.zip/"), std::string::npos);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    EXPECT_EQ(text.find("dangling"), std::string::npos);
  }
  EXPECT_EQ(files.find("Long"), std::string::npos);
  EXPECT_NE(withDirectories.find(" Long Directory/16"), std::string::npos);
  EXPECT_NE(withDirectories.find(" Longer Dirt/16"), std::string::npos);
}

struct ComponentCase {
  const char* what;
  const char* name;
  const char* content;  // What opening it reads.
};

TEST_F(AliasListingTest, AliasComponentReachesTheOneEntryThatFits) {
  const ComponentCase cases[] = {
      {"one fits", "C:\\FILES\\LONGDI~1\\IN.ZIP", "in long"},
      {"one fits, a file", "C:\\FILES\\COMMAN~9.ZIP", "Commander Keen 4.zip"},
      {"the extension decides", "C:\\FILES\\NAME~1", "NAME.EXT."},
      {"several fit: none is known", "C:\\FILES\\LONG~1\\IN.ZIP", "(no file)"},
      {"twins fit alike", "C:\\FILES\\FILE~1.ZIP", "(no file)"},
      {"none fits", "C:\\FILES\\SHORT~1\\IN.ZIP", "(no file)"},
      {"a lower-case alias fits nothing", "C:\\FILES\\comman~1.zip", "(no file)"},
      {"hidden entries never fit", "C:\\FILES\\HIDDEN~1", "(no file)"},
      {"a plain 8.3 name is no candidate", "C:\\FILES\\PLAIN~1.ZIP", "(no file)"},
  };
  for (const ComponentCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(opened(c.name), c.content);
  }
  // An entry of that very name, exactly or without case, is taken before any fit.
  host.addFile("/c/FILES/comman~1.zip", "the entry itself");
  EXPECT_EQ(opened("C:\\FILES\\COMMAN~1.ZIP"), "the entry itself");
}

TEST_F(AliasListingTest, ListingOfADirectoryThatSeveralFitListsEach) {
  EXPECT_EQ(listed("C:\\FILES\\LONG~1\\*.*", ListFilter::kPlainFiles), "IN.ZIP OUT.ZIP |");
  EXPECT_EQ(listed("C:\\FILES\\LONGDI~1\\*.*", ListFilter::kPlainFiles), "IN.ZIP |");
  EXPECT_EQ(listed("C:\\FILES\\SHORT~1\\*.*", ListFilter::kPlainFiles), "|");
  // Only the listed directory itself may be several: below it, nothing is found.
  host.addFile("/c/FILES/Long Directory/SUB/A.ZIP", "");
  host.addFile("/c/FILES/Longer Dirt/SUB/B.ZIP", "");
  EXPECT_EQ(listed("C:\\FILES\\LONG~1\\SUB\\*.*", ListFilter::kPlainFiles), "|");
  EXPECT_EQ(listed("C:\\FILES\\LONGDI~1\\SUB\\*.*", ListFilter::kPlainFiles), "A.ZIP |");
}

struct TwinCase {
  const char* what;
  std::vector<const char*> hostNames;
  const char* err;  // The failure's text; empty when the run goes on.
};

TEST(DosAliasesTest, DownloadFileThatTwoHostFilesAnswerToStopsTheRun) {
  const TwinCase cases[] = {
      {"an exact match and a twin",
       {"DLOAD.LST", "dload.lst"},
       "\n ERROR: Two files answer to C:\\PCB\\DLOAD.LST: DLOAD.LST, dload.lst\n"},
      {"no exact match",
       {"dload.lst", "Dload.Lst", "DLOAD.lst"},
       "\n ERROR: Two files answer to C:\\PCB\\DLOAD.LST: DLOAD.lst, Dload.Lst, dload.lst\n"},
      {"one file", {"dload.lst"}, ""},
      {"one file and names that differ otherwise", {"DLOAD.LST", "DLOAD.LS", ".dload.lst"}, ""},
      {"no file", {}, ""},
  };
  for (const TwinCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    host.env["SIFTLIST_DRIVE_C"] = "/c";
    host.addDirectory("/c/PCB");
    for (const char* name : c.hostNames)
      host.addFile(std::string("/c/PCB/") + name, "");
    DosFiles files(host);
    Outcome<> one = files.requireOneFile("C:\\PCB\\DLOAD.LST", HostPath("/c/PCB/DLOAD.LST"));
    EXPECT_EQ(one ? "" : failureText(one.error()), c.err);
    EXPECT_EQ(one ? -1 : one.error().status, *c.err == '\0' ? -1 : 255);
    EXPECT_EQ(host.err, "");
  }
}

}  // namespace
}  // namespace siftlist
