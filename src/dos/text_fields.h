// Field division and decimal reading, as every board file and the command line use them.
#ifndef SIFTLIST_DOS_TEXT_FIELDS_H_
#define SIFTLIST_DOS_TEXT_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace siftlist {

/// Divides `text` at `separator` into its fields, runs of one or more other characters;
/// separators at either end or side by side make no empty field. Stores up to `most`
/// fields and returns how many it stored.
std::size_t divideFields(std::string_view text, char separator, std::string_view* fields,
                         std::size_t most);

/// Reads a decimal number as the board's tools do: leading white space skipped, one
/// optional sign, then digits up to the first other character; no digits read as 0. The
/// value is held in 16 bits, so 40000 reads as -25536.
std::int16_t readDecimal(std::string_view text);

/// The value of a 32-bit count in 16 bits, as a 16-bit signed sum or difference wraps.
std::int16_t wrap16(std::int32_t value);

}  // namespace siftlist

#endif  // SIFTLIST_DOS_TEXT_FIELDS_H_
