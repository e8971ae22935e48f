// Field division, decimal reading and the age test against plain models: a download file
// entry's fields at commas, its date's parts at hyphens, the 16-bit values and the
// comparison with the cutoff.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dos/text_fields.h"
#include "filter/download_filter.h"
#include "fuzz_support.h"

namespace {

using siftlist::fuzz::check;

// The first byte is the low one, so 0x6C 0x07 gives 0x076C, 1900, and 0xFF 0xFF gives -1. The view
// must hold at least two bytes.
std::int16_t read16(std::string_view bytes) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(
      static_cast<unsigned char>(bytes[0]) | (static_cast<unsigned char>(bytes[1]) << 8)));
}

// The model has no cap but the array holds five fields, so the expected count is the smaller of
// the two: seven fields in the text must give five, equal to the model's first five.
void checkFields(std::string_view text, char separator) {
  std::vector<std::string_view> expected = siftlist::fuzz::modelFields(text, separator);
  std::array<std::string_view, 5> fields;
  std::size_t count = siftlist::divideFields(text, separator, fields.data(), fields.size());
  check(count == std::min(expected.size(), fields.size()), "field count");
  for (std::size_t i = 0; i < count; ++i)
    check(fields[i] == expected[i], "field text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The cutoff takes six bytes; with fewer, substr(6) would throw.
  if (input.size() < 6)
    return 0;
  siftlist::CutoffDate cutoff;
  // The cutoff is left raw, so negative or impossible months, days and years are compared too.
  cutoff.month = read16(input.substr(0, 2));
  cutoff.day = read16(input.substr(2, 2));
  cutoff.year = read16(input.substr(4, 2));
  std::string_view line = input.substr(6);

  checkFields(line, ',');
  checkFields(line, '-');
  checkFields(line, '/');
  check(siftlist::readDecimal(line) == siftlist::fuzz::modelDecimal(line), "decimal value");

  std::vector<std::string_view> fields = siftlist::fuzz::modelFields(line, ',');
  if (fields.size() >= 3) {
    check(siftlist::isTooOld(fields[2], cutoff) == siftlist::fuzz::modelTooOld(fields[2], cutoff),
          "age test of the date field");
  }
  // Here the commas stay inside the date's parts, which division at hyphens alone must cope with.
  check(siftlist::isTooOld(line, cutoff) == siftlist::fuzz::modelTooOld(line, cutoff),
        "age test of the whole text");
  return 0;
}
