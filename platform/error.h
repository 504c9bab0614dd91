// The base of the exceptions these programs throw: a text that says what
// failed and where, and nothing else. host::Error would hold the same,
// but its copy-on-write string brings the C++ runtime's whole family of
// standard exceptions and their strings into every program that throws one.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace host {

class Error : public std::exception {
 public:
  explicit Error(std::string what) : FWhat(std::move(what)) {}
  explicit Error(const char* what) : FWhat(what) {}
  const char* what() const noexcept override { return FWhat.c_str(); }

 private:
  std::string FWhat;
};

// A value a function cannot take (as host::InvalidArgument).
class InvalidArgument : public Error {
 public:
  using Error::Error;
};

}  // namespace host
