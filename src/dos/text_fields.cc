// Field division and decimal reading, as every board file and the command line use them.
#include "dos/text_fields.h"

namespace siftlist {

// Splits text into fields and reads decimals into 16 bits, without allocating or reporting errors.
// divideFields skips runs of separators, so no field is empty, and ignores text beyond `most`
// fields. The fields are views into `text`, which must outlive them, and the array needs room for
// `most`.
std::size_t divideFields(std::string_view text, char separator, std::string_view* fields,
                         std::size_t most) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (count < most) {
    while (i < text.size() && text[i] == separator)
      ++i;
    if (i == text.size())
      break;
    std::size_t end = text.find(separator, i);
    if (end == std::string_view::npos)
      end = text.size();
    fields[count++] = text.substr(i, end - i);
    i = end;
  }
  return count;
}

std::int16_t wrap16(std::int32_t value) {
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu));
}

std::int16_t readDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Unsigned arithmetic lets long numbers wrap without undefined behaviour, and the low 16 bits
  // survive: "40000" gives -25536. Without digits the result is 0.
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  if (negative)
    value = 0u - value;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFFu));
}

}  // namespace siftlist
