// Letter case of ASCII text, folded without the locale: DOS names, drive letters, the words
// of a configuration file and Windows path names fold only 'a' to 'z'.
#ifndef SIFTLIST_HOST_ASCII_CASE_H_
#define SIFTLIST_HOST_ASCII_CASE_H_

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

namespace siftlist {

/// True for 'A' to 'Z' and 'a' to 'z', and nothing else.
constexpr bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

/// `c` with 'a' to 'z' made upper case; every other unit (a byte of UTF-8, a UTF-16 unit of
/// a Windows name) as it is.
template <std::integral Char>
constexpr Char asciiUpper(Char c) {
  return c >= Char{'a'} && c <= Char{'z'} ? static_cast<Char>(c - Char{'a'} + Char{'A'}) : c;
}

/// `text` with 'a' to 'z' made upper case.
inline std::string asciiUpper(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    c = asciiUpper(c);
  return result;
}

/// True when `a` and `b` differ at most in the case of ASCII letters.
constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiUpper(a[i]) != asciiUpper(b[i]))
      return false;
  }
  return true;
}

}  // namespace siftlist

#endif  // SIFTLIST_HOST_ASCII_CASE_H_
