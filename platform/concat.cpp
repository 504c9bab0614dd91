#include "platform/concat.h"

#include <iterator>

namespace host {

std::string Concat(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (std::string_view piece : pieces) text.append(piece.data(), piece.size());
  return text;
}

namespace {

// The digits of magnitude, after a minus sign when negative.
std::string Digits(unsigned long long magnitude, bool negative) {
  char text[21];  // a sign and the 20 digits of 2^64 - 1
  char* first = std::end(text);
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *--first = '-';
  return std::string(first, std::end(text));
}

}  // namespace

// The magnitude is taken in unsigned arithmetic, where the most negative
// value has one as well.
std::string Decimal(long long value) {
  const unsigned long long bits = static_cast<unsigned long long>(value);
  return Digits(value < 0 ? 0 - bits : bits, value < 0);
}

std::string Decimal(unsigned long long value) { return Digits(value, false); }

}  // namespace host
