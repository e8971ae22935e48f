// Tests of ASCII case folding: only 'a' to 'z' fold, the bytes beside them and every byte
// or unit past ASCII stay as they are.
#include "host/ascii_case.h"

#include <gtest/gtest.h>

namespace siftlist {
namespace {

TEST(AsciiCaseTest, OnlyTheLettersFoldAndTheirNeighboursStay) {
  // '@' and '[' border 'A' to 'Z', '`' and '{' border 'a' to 'z'; 0xE4 is a Latin-1 or
  // UTF-8 byte that a locale might fold.
  EXPECT_EQ(asciiUpper(std::string_view("az@[`{AZ09\xE4\x80")), "AZ@[`{AZ09\xE4\x80");
  EXPECT_EQ(asciiUpper(u'\uFF41'), u'\uFF41');  // A full-width 'a' in a Windows name.
  EXPECT_EQ(asciiUpper(wchar_t{'q'}), wchar_t{'Q'});
  for (char c : std::string_view("@[`{\xE4"))
    EXPECT_FALSE(isAsciiLetter(c)) << c;
  EXPECT_TRUE(isAsciiLetter('a') && isAsciiLetter('z') && isAsciiLetter('A') && isAsciiLetter('Z'));
}

TEST(AsciiCaseTest, NamesEqualIgnoringCaseOnlyLetterByLetter) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  constexpr Case kCases[] = {
      {"files.zip", "FILES.ZIP", true},
      {"mount", "MoUnT", true},
      {"", "", true},
      {"A@", "a`", false},
      {"FILE", "FILES", false},
      {"\xE4.ZIP", "\xC4.ZIP", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal);
  }
}

}  // namespace
}  // namespace siftlist
