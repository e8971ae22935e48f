// What every fuzz target shares.
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace siftlist::fuzz {

// The text is printed with an explicit length because a string_view need not end in a NUL.
void check(bool holds, std::string_view what) {
  if (holds)
    return;
  // The process stops here whether or not the line reached stderr.
  (void)std::fprintf(stderr, "check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  // Callers rely on never returning from a failed check: they dereference results on the next
  // line.
  std::abort();
}

std::vector<std::string_view> splitInput(std::string_view input, char separator, std::size_t most) {
  std::vector<std::string_view> parts;
  // With `most` 2, "a,b,c" cut at commas gives "a" and "b,c". A `most` of 0 or 1 gives the whole
  // input as one part, so the result is never empty. The parts are views into the input.
  while (parts.size() + 1 < most) {
    std::size_t at = input.find(separator);
    if (at == std::string_view::npos)
      break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + 1);
  }
  parts.push_back(input);
  return parts;
}

// Only a view of the bytes is kept, so they must outlive the source.
ChunkedSource::ChunkedSource(std::string_view bytes, std::vector<std::size_t> chunks,
                             std::size_t failAfter)
    : bytes_(bytes), chunks_(std::move(chunks)), failAfter_(failAfter) {
  // An empty list becomes one unlimited chunk; otherwise read would take a remainder by zero.
  if (chunks_.empty())
    chunks_.push_back(SIZE_MAX);
}

IoResult<std::size_t> ChunkedSource::read(char* buffer, std::size_t capacity) {
  // A chunk of 0 is raised to 1, since a read of 0 bytes means the end of the data.
  std::size_t chunk = std::max<std::size_t>(1, chunks_[next_++ % chunks_.size()]);
  std::size_t take = std::min({capacity, chunk, bytes_.size() - position_});
  // With failAfter 10 and position 8, a read of 4 fails whole: nothing is copied and the position
  // stays at 8. A read at the end takes 0 bytes and does not fail.
  if (take > 0 && position_ + take > failAfter_)
    return ioFailure(IoStatus::kFailed);
  std::memcpy(buffer, bytes_.data() + position_, take);
  position_ += take;
  return take;
}

// Chunks, failAfter and the read position play no part here, and the position is not moved.
IoResult<std::size_t> ChunkedSource::readAt(std::uint64_t offset, char* buffer,
                                            std::size_t capacity) {
  std::size_t got = 0;
  if (offset < bytes_.size()) {
    got = std::min<std::size_t>(capacity, bytes_.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, bytes_.data() + offset, got);
  }
  return got;
}

IoResult<> ChunkedSource::seek(std::uint64_t offset) {
  // Clamping to the end keeps the subtraction in read from wrapping below zero.
  position_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
  return {};
}

// The limit must be at least 1, or a read would take nothing and the loop would not advance.
std::vector<std::string> modelLines(std::string_view bytes, std::size_t limit) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  for (;;) {
    std::string line;
    bool took = false;
    for (;;) {
      if (i == bytes.size() || bytes[i] == 26) {
        if (took)
          lines.push_back(line);
        return lines;
      }
      char c = bytes[i];
      // A CR does not count as taken, so a lone CR after the last LF makes no extra line.
      if (c == '\r') {
        ++i;
        continue;
      }
      // The test comes before the character is consumed: with limit 3, "ABC" and LF give "ABC" and
      // then an empty line, made by the LF left over.
      if (line.size() == limit)
        break;
      ++i;
      took = true;
      if (c == '\n')
        break;
      line += c;
    }
    lines.push_back(line);
  }
}

std::vector<std::string> modelDownloadLines(std::string_view bytes) {
  // The end mark: the first Ctrl-Z of the bytes at the end that are all Ctrl-Z, CR or LF.
  std::size_t tail = bytes.size();
  while (tail > 0 && (bytes[tail - 1] == 26 || bytes[tail - 1] == '\r' || bytes[tail - 1] == '\n'))
    --tail;
  // The search starts after the last ordinary byte, so a Ctrl-Z earlier in the text stays in its
  // line. If the tail holds only CR and LF, nothing is cut.
  std::size_t mark = bytes.find(static_cast<char>(26), tail);
  if (mark != std::string_view::npos)
    bytes = bytes.substr(0, mark);
  std::vector<std::string> lines;
  std::string line;
  bool took = false;
  for (char c : bytes) {
    if (c == '\r')
      continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      took = false;
      continue;
    }
    line += c;
    took = true;
  }
  // A last line without LF still counts, but not one made of CRs alone.
  if (took)
    lines.push_back(line);
  return lines;
}

bool modelIsDosName(std::string_view name) {
  if (name.empty())
    return false;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7f)
      return false;
  }
  // The base length equals the dot's index, so ".A" fails with 0, and "A." fails on its empty
  // extension.
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos)
    return name.size() <= 8;
  std::string_view extension = name.substr(dot + 1);
  return dot >= 1 && dot <= 8 && !extension.empty() && extension.size() <= 3 &&
         extension.find('.') == std::string_view::npos;
}

std::vector<std::string_view> modelFields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  // The index runs one past the text so that its end closes the last field. "A,,B," gives "A" and
  // "B", so later fields move up when one is empty.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      if (i > start)
        fields.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return fields;
}

std::int16_t modelDecimal(std::string_view text) {
  std::size_t i = 0;
  // strchr also finds the terminating NUL of its set, so a NUL in the text needs its own test to
  // stop the skipping.
  while (i < text.size() && std::strchr(" \t\n\v\f\r", text[i]) != nullptr && text[i] != '\0')
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  // Unsigned arithmetic wraps modulo 65536: "65535" gives -1 and "65537" gives 1. Text without
  // digits gives 0.
  std::uint16_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
  if (negative)
    value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

bool modelTooOld(std::string_view dateField, const CutoffDate& cutoff) {
  std::vector<std::string_view> parts = modelFields(dateField, '-');
  if (parts.size() < 3)
    return false;
  std::int16_t month = modelDecimal(parts[0]);
  std::int16_t day = modelDecimal(parts[1]);
  // "1997" becomes 97, but a two-digit "97" becomes -1803 and so counts as older than any cutoff
  // year from 0 up.
  auto year = static_cast<std::int16_t>(
      static_cast<std::uint16_t>(static_cast<std::uint16_t>(modelDecimal(parts[2])) - 1900u));
  if (year < cutoff.year)
    return true;
  if (year > cutoff.year)
    return false;
  if (month < cutoff.month)
    return true;
  if (month > cutoff.month)
    return false;
  // An entry dated exactly on the cutoff is kept.
  return day < cutoff.day;
}

FilterResult modelFilter(std::string_view downloadFile, bool dateFilter, const CutoffDate& cutoff,
                         bool existenceScan, const std::set<std::string, std::less<>>& present) {
  FilterResult result;
  for (const std::string& line : modelDownloadLines(downloadFile)) {
    ++result.lines;
    std::vector<std::string_view> fields = modelFields(line, ',');
    // The age test comes first and skips the other, so an entry both old and gone counts only as
    // too old and the counts never overlap.
    if (dateFilter && fields.size() >= 3 && modelTooOld(fields[2], cutoff)) {
      ++result.tooOld;
      continue;
    }
    // The fifth field must equal a name in the set byte for byte; lines with fewer fields are
    // kept.
    if (existenceScan && fields.size() >= 5 && present.find(fields[4]) == present.end()) {
      ++result.missing;
      continue;
    }
    result.output += line + "\r\n";
  }
  return result;
}

}  // namespace siftlist::fuzz
