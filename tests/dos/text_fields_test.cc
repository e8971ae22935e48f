// Tests of field division and decimal reading, as the download file and the command line
// use them.
#include "dos/text_fields.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace siftlist {
namespace {

struct FieldCase {
  std::string_view text;
  char separator;
  std::size_t most;
  std::string_view fields;  // The fields stored, each followed by "|".
};

constexpr FieldCase kFieldCases[] = {
    {"A,B,01-15-1993,X,FILE.ZIP", ',', 8, "A|B|01-15-1993|X|FILE.ZIP|"},
    {"A,,B,01-15-1993,X,FILE.ZIP", ',', 8, "A|B|01-15-1993|X|FILE.ZIP|"},  // No empty field.
    {",,lead,and,trail,,", ',', 8, "lead|and|trail|"},
    {"", ',', 8, ""},
    {",,,", ',', 8, ""},
    {"one", ',', 8, "one|"},
    {" a , b ", ',', 8, " a | b |"},  // Blanks belong to the field.
    {"a,b,c,d", ',', 2, "a|b|"},      // Only as many as asked for.
    {"a,b", ',', 0, ""},
    {"01/15/93", '/', 3, "01|15|93|"},
    {"/01//15/93/7", '/', 3, "01|15|93|"},
    {"01-15-1993", '-', 3, "01|15|1993|"},
};

TEST(TextFieldsTest, DividesAtSeparatorsWithoutEmptyFields) {
  for (const FieldCase& row : kFieldCases) {
    SCOPED_TRACE(std::string(row.text) + " at " + row.separator);
    std::array<std::string_view, 8> fields;
    fields.fill("untouched");
    std::size_t count = divideFields(row.text, row.separator, fields.data(), row.most);
    std::string joined;
    for (std::size_t i = 0; i < count; ++i)
      joined.append(fields[i]).append("|");
    EXPECT_EQ(joined, row.fields);
    for (std::size_t i = count; i < fields.size(); ++i)
      EXPECT_EQ(fields[i], "untouched");
  }
}

struct DecimalCase {
  std::string_view text;
  std::int16_t value;
};

constexpr DecimalCase kDecimalCases[] = {
    {"365", 365},
    {"30x", 30},
    {"", 0},
    {"abc", 0},
    {"-", 0},
    {"+", 0},
    {"+17", 17},
    {"-5", -5},
    {" \t\n\v\f\r42", 42},  // Every white space byte is skipped.
    {"- 5", 0},             // Nothing may stand between the sign and the digits.
    {"--5", 0},
    {"4 2", 4},
    {"0012", 12},
    {"32767", 32767},
    {"32768", -32768},
    {"40000", -25536},
    {"65535", -1},
    {"65536", 0},
    {"-32769", 32767},
    {"4294967297", 1},  // Held in 16 bits, however many digits.
    {"1993", 1993},
    {"\2405", 0},  // \240 (0xA0), a non-ASCII byte, is no white space.
};

TEST(TextFieldsTest, ReadsDecimalsAsSixteenBitValues) {
  for (const DecimalCase& row : kDecimalCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(row.text)));
    EXPECT_EQ(readDecimal(row.text), row.value);
  }
}

TEST(TextFieldsTest, ReadDecimalStopsAtTheEndOfTheView) {
  // The view may end inside a longer text, as a field of a line does.
  std::string_view line = "12,34";
  EXPECT_EQ(readDecimal(line.substr(0, 1)), 1);
  EXPECT_EQ(readDecimal(line.substr(3)), 34);
}

TEST(TextFieldsTest, WrapsCountsToSixteenBits) {
  struct WrapCase {
    std::int32_t value;
    std::int16_t wrapped;
  };
  constexpr WrapCase kCases[] = {{0, 0},      {32767, 32767},   {32768, -32768},
                                 {65535, -1}, {65536, 0},       {65537, 1},
                                 {-1, -1},    {-32768, -32768}, {-32769, 32767},
                                 {-65536, 0}, {2147483647, -1}, {-2147483647 - 1, 0}};
  for (const WrapCase& row : kCases) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(wrap16(row.value), row.wrapped);
  }
}

}  // namespace
}  // namespace siftlist
