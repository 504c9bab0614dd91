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

}  // namespace host
