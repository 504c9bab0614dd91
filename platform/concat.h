// Text put together from pieces, for messages and log lines: one call in
// place of a chain of +, each of whose steps the compiler writes out at the
// caller with a temporary of its own and that temporary's clean-up.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace host {

// The pieces one after another.
std::string Concat(std::initializer_list<std::string_view> pieces);

// A whole number in decimal, exactly as std::to_string writes it ("0",
// "-42"), from one function in place of std::to_string's digit counting,
// which the compiler writes out at every caller. The overloads are
// std::to_string's, so that every argument picks the same one.
std::string Decimal(long long value);
std::string Decimal(unsigned long long value);
inline std::string Decimal(int value) { return Decimal(static_cast<long long>(value)); }
inline std::string Decimal(long value) { return Decimal(static_cast<long long>(value)); }
inline std::string Decimal(unsigned value) { return Decimal(static_cast<unsigned long long>(value)); }
inline std::string Decimal(unsigned long value) { return Decimal(static_cast<unsigned long long>(value)); }

}  // namespace host
