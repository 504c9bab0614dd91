// The execution level a setup program's manifest asks Windows for, and its
// rewrite in place, so that a bundle starts elevated or not as its
// Setup.inf's Scope says.
//
// The manifest Windows reads when it starts a program is its RT_MANIFEST
// (24) resource 1. Its requestedExecutionLevel element's level attribute
// is one of asInvoker, highestAvailable and requireAdministrator. The
// rewrite keeps the resource's size and every other byte of the file: the
// new value takes the place of the old one and of the blanks after it
// (app/setup.manifest leaves enough of them after highestAvailable for
// requireAdministrator), and blanks fill what it leaves. Only the PE
// checksum changes with it, when the program has one.
//
// Portable and without I/O: every offset and size the file gives is
// checked against the file before anything is read there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bundle {

enum class ExecutionLevel { kAsInvoker, kHighestAvailable, kRequireAdministrator };

// The attribute's value: "asInvoker", "highestAvailable", "requireAdministrator".
const char* LevelName(ExecutionLevel level);

// A range of bytes, or why there is none (fault empty when there is).
struct Found {
  std::size_t offset = 0;
  std::size_t size = 0;
  std::string fault;
};

// Where the program's manifest lies in its file: the data of RT_MANIFEST
// resource 1 in its only language, found through the resource directory
// (data directory 2) and the section that holds it. The fault is a clause
// ("it has no manifest ...") that follows a "cannot" naming the program.
Found FindManifest(const std::vector<unsigned char>& program);

// Where the level attribute's value lies in the manifest's text, within
// its one requestedExecutionLevel element (comments and CDATA are passed
// over; the element may carry a namespace prefix; the value may be in
// single or double quotes). size is the room the value may take: the
// value, the closing quote and the blanks after it, less the one blank
// that must stay before a further attribute, and less the quote itself.
Found FindLevel(const unsigned char* manifest, std::size_t size);

// Sets the level in the program's manifest and updates a nonzero PE
// checksum to the program's new bytes. Returns why it cannot (a clause as
// FindManifest's: not a Windows program, signed, no manifest, no element or
// attribute, two elements, no room), and then leaves program as it was;
// empty when it was set.
std::string SetExecutionLevel(std::vector<unsigned char>& program, ExecutionLevel level);

// The PE checksum of the file (its 16-bit words summed with end-around
// carry, the checksum field itself left out, then the file's length
// added), with the field at checksum_offset.
std::uint32_t PeChecksum(const unsigned char* file, std::size_t size, std::size_t checksum_offset);

}  // namespace bundle
