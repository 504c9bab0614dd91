// Whether an archive fits on the target's volume, and what to say when it
// does not: plain functions of the numbers, tested natively.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace setup_app {

// Whole megabytes (1048576 bytes): needed sizes rounded up, free space
// rounded down, so that a refusal never reads "needs 5 MB, 5 MB are free".
std::uint64_t MegabytesUp(std::uint64_t bytes);
std::uint64_t MegabytesDown(std::uint64_t bytes);

// The refusal when needed bytes (the archive header's total size) do not
// fit into the free bytes of the volume that holds target (a full path);
// none when they fit, when the free space is unknown, or when the archive
// claims to write nothing (a size of zero or less). The text names the
// volume (drive "C:" or the share "\\server\share"), the megabytes needed
// and the megabytes free.
std::optional<std::string> SpaceRefusal(const std::string& target, std::int64_t needed,
                                        std::optional<std::uint64_t> free);

}  // namespace setup_app
