// The judging of the download file's entries by their date and file name fields, and the
// counts of what was judged.
#include "filter/entry_judge.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "dos/text_fields.h"
#include "filter/download_reader.h"

namespace siftlist {
namespace {

constexpr std::size_t kDateField = 3;
constexpr std::size_t kFileNameField = 5;

// The fields of an entry up to the `most`-th, as divideFields gives them at commas, found
// eight bytes at a time: an entry is read for its third and fifth fields only, and a call
// per comma would cost more than the test itself.
std::size_t entryFields(std::string_view line, std::string_view* fields, std::size_t most) {
  if constexpr (std::endian::native != std::endian::little)
    return divideFields(line, ',', fields, most);
  const char* text = line.data();
  std::size_t size = line.size();
  std::size_t count = 0;
  std::size_t start = 0;
  // A comma closes the field begun after the one before; two commas in a row make none.
  auto close = [&](std::size_t comma) {
    if (comma > start)
      fields[count++] = std::string_view(text + start, comma - start);
    start = comma + 1;
  };
  constexpr std::uint64_t kCommas = 0x2C2C2C2C2C2C2C2Cull;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  std::size_t at = 0;
  for (; at + 8 <= size && count < most; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text + at, sizeof word);
    std::uint64_t x = word ^ kCommas;
    // The top bit of each byte that was a comma, and of no other byte.
    std::uint64_t commas = ~(((x & kLow7) + kLow7) | x | kLow7);
    while (commas != 0 && count < most) {
      close(at + static_cast<std::size_t>(std::countr_zero(commas)) / 8);
      commas &= commas - 1;
    }
  }
  for (; at < size && count < most; ++at) {
    if (text[at] == ',')
      close(at);
  }
  if (count < most && start < size)
    fields[count++] = std::string_view(text + start, size - start);
  return count;
}

// The usual date field, MM-DD-YYYY of digits, read without dividing it: what the general
// reading gives for that shape. False for any other shape.
bool readPlainDate(std::string_view field, int& month, int& day, int& year) {
  if (field.size() != 10 || field[2] != '-' || field[5] != '-')
    return false;
  int digits[8];
  constexpr std::size_t kDigitAt[8] = {0, 1, 3, 4, 6, 7, 8, 9};
  for (std::size_t i = 0; i < 8; ++i) {
    unsigned digit = static_cast<unsigned char>(field[kDigitAt[i]]) - unsigned{'0'};
    if (digit > 9)
      return false;
    digits[i] = static_cast<int>(digit);
  }
  month = digits[0] * 10 + digits[1];
  day = digits[2] * 10 + digits[3];
  year = digits[4] * 1000 + digits[5] * 100 + digits[6] * 10 + digits[7] - 1900;
  return true;
}

}  // namespace

bool isTooOld(std::string_view dateField, const CutoffDate& cutoff) {
  int plainMonth = 0;
  int plainDay = 0;
  int plainYear = 0;
  // Every value of the plain shape fits 16 bits as it stands: years 0000 to 9999 are
  // -1900 to 8099 since 1900.
  if (readPlainDate(dateField, plainMonth, plainDay, plainYear)) {
    if (plainYear != cutoff.year)
      return plainYear < cutoff.year;
    if (plainMonth != cutoff.month)
      return plainMonth < cutoff.month;
    return plainDay < cutoff.day;
  }
  std::array<std::string_view, 3> parts;
  if (divideFields(dateField, '-', parts.data(), parts.size()) < parts.size())
    return false;
  std::int16_t month = readDecimal(parts[0]);
  std::int16_t day = readDecimal(parts[1]);
  std::int16_t year = wrap16(readDecimal(parts[2]) - 1900);
  if (year != cutoff.year)
    return year < cutoff.year;
  if (month != cutoff.month)
    return month < cutoff.month;
  return day < cutoff.day;
}

EntryJudge::EntryJudge(const FilterSettings& settings, NameLookup* names)
    : settings_(settings),
      names_(names),
      // Only the fields that an active test reads are looked for.
      wantedFields_(settings.existenceScan ? kFileNameField
                    : settings.dateFilter  ? kDateField
                                           : 0) {}

const char* EntryJudge::dropReason(std::string_view fields, EntryCounts& counts) const {
  ++counts.linesProcessed;
  std::array<std::string_view, kFileNameField> found;
  std::size_t count = entryFields(fields, found.data(), wantedFields_);
  // A test whose field the line lacks cannot judge it, and the line is kept by it.
  if (settings_.dateFilter && count >= kDateField &&
      isTooOld(found[kDateField - 1], settings_.cutoff)) {
    ++counts.deletedByAge;
    return "old: ";
  }
  if (settings_.existenceScan && !keepMissing_ && count >= kFileNameField &&
      !names_->contains(found[kFileNameField - 1])) {
    ++counts.filesMissing;
    return "gone: ";
  }
  return nullptr;
}

EntryJudge::Verdict EntryJudge::judgeLine(std::string_view line, std::string_view fields, bool ends,
                                          Judged& judged) const {
  const char* why = dropReason(fields, judged.counts);
  if (why == nullptr) {
    // A dry run writes nothing.
    if (!settings_.dryRun) {
      judged.kept.append(line);
      if (ends)
        judged.kept.append("\r\n");
    }
    return Verdict::kKept;
  }
  if (!settings_.dryRun)
    return Verdict::kDropped;
  judged.shown.append(why);
  judged.shown.append(line);
  if (ends)
    judged.shown.push_back('\n');
  return Verdict::kShown;
}

Judged EntryJudge::judge(std::string_view span, SpanKind kind, Judged room) {
  Judged judged = std::move(room);
  judged.kept.clear();
  judged.shown.clear();
  judged.counts = {};
  judged.lineOpen = false;
  switch (kind) {
    case SpanKind::kLines:
      forEachSpanLine(span, [&](std::string_view line, std::string_view fields) {
        judgeLine(line, fields, true, judged);
      });
      break;
    case SpanKind::kLine:
      judgeLine(span, span, true, judged);
      break;
    case SpanKind::kLongHead:
      // Only the fields that end within the head are read; what follows goes where the head
      // went, piece by piece, never held whole.
      longLine_ = judgeLine(span, headFields(span), false, judged);
      judged.lineOpen = true;
      break;
    case SpanKind::kPiece:
    case SpanKind::kLastPiece: {
      bool ends = kind == SpanKind::kLastPiece;
      if (longLine_ == Verdict::kKept && !settings_.dryRun) {
        judged.kept.append(span);
        if (ends)
          judged.kept.append("\r\n");
      } else if (longLine_ == Verdict::kShown) {
        judged.shown.append(span);
        if (ends)
          judged.shown.push_back('\n');
      }
      judged.lineOpen = !ends;
      break;
    }
  }
  return judged;
}

}  // namespace siftlist
