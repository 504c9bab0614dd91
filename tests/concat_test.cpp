// Text from pieces and whole numbers in decimal: messages and logs are put
// together with these, and must read byte for byte as a chain of + with
// std::to_string would have written them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/concat.h"

namespace {

using namespace std::string_literals;

TEST(Concat, JoinsThePiecesInOrder) {
  const std::string path = "C:\\dir\\file";
  EXPECT_EQ(host::Concat({}), "");
  EXPECT_EQ(host::Concat({""}), "");
  EXPECT_EQ(host::Concat({path}), path);
  EXPECT_EQ(host::Concat({"Cannot open ", path, ": ", "denied"}), "Cannot open C:\\dir\\file: denied");
  EXPECT_EQ(host::Concat({"", "a", "", "", "bc", ""}), "abc");
  // A piece is its bytes, not its text up to a zero byte.
  EXPECT_EQ(host::Concat({"a\0b"s, std::string_view(path).substr(3, 3)}), "a\0bdir"s);
}

struct DecimalCase {
  std::string text;
  const char* expected;
};

// The type each value has picks the overload, as it would pick
// std::to_string's: a forwarder that lost the sign or the width shows here.
TEST(Decimal, WritesTheDigitsAndTheSign) {
  const DecimalCase cases[] = {
      {host::Decimal(0), "0"},
      {host::Decimal(0ull), "0"},
      {host::Decimal(-1), "-1"},
      {host::Decimal(-1l), "-1"},
      {host::Decimal(-1ll), "-1"},
      {host::Decimal(9u), "9"},
      {host::Decimal(10ul), "10"},
      {host::Decimal(-10), "-10"},
      {host::Decimal(1000000007), "1000000007"},
      {host::Decimal(std::numeric_limits<int>::min()), "-2147483648"},
      {host::Decimal(std::numeric_limits<int>::max()), "2147483647"},
      {host::Decimal(std::numeric_limits<unsigned>::max()), "4294967295"},
      {host::Decimal(std::numeric_limits<long long>::min()), "-9223372036854775808"},
      {host::Decimal(std::numeric_limits<long long>::max()), "9223372036854775807"},
      {host::Decimal(std::numeric_limits<unsigned long long>::max()), "18446744073709551615"},
      {host::Decimal(std::uint64_t{4294967296}), "4294967296"},  // past 32 bits
      {host::Decimal(static_cast<signed char>(-128)), "-128"},
      {host::Decimal(static_cast<unsigned short>(65535)), "65535"},
      {host::Decimal('A'), "65"},  // a char is a number here, as for std::to_string
  };
  for (const DecimalCase& c : cases) EXPECT_EQ(c.text, c.expected);
}

// Every type a caller may pass, at its extremes, around zero and on both
// sides of every power of ten it holds, against std::to_string.
template <typename T>
class DecimalOf : public ::testing::Test {};

using DecimalTypes = ::testing::Types<signed char, unsigned char, short, unsigned short, int, unsigned, long,
                                      unsigned long, long long, unsigned long long, std::size_t, std::uint32_t,
                                      std::int64_t, std::uint64_t>;
TYPED_TEST_SUITE(DecimalOf, DecimalTypes);

TYPED_TEST(DecimalOf, IsWhatStdToStringWrites) {
  using Limits = std::numeric_limits<TypeParam>;
  std::vector<TypeParam> values = {Limits::min(), TypeParam(Limits::min() + 1), TypeParam(Limits::max() - 1),
                                    Limits::max(), 0, 1};
  for (TypeParam power = 10;; power = TypeParam(power * 10)) {
    values.insert(values.end(), {TypeParam(power - 1), power, TypeParam(power + 1)});
    if constexpr (Limits::is_signed) values.insert(values.end(), {TypeParam(1 - power), TypeParam(0 - power)});
    if (power > Limits::max() / 10) break;
  }
  for (TypeParam value : values) EXPECT_EQ(host::Decimal(value), std::to_string(value));
}

}  // namespace
