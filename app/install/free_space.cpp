/*
 * Rounds byte counts to whole megabytes and words the refusal when an archive does not fit its
 * volume; the free space comes in from the caller.
 */
#include "app/install/free_space.h"

#include "platform/concat.h"
#include "ui/dir_model.h"

namespace setup_app {

namespace {

constexpr std::uint64_t kMegabyte = 1048576;

}  // namespace

// The remainder adds the extra megabyte, as bytes + kMegabyte - 1 could wrap: 1048577 bytes give 1
// + 1 = 2.
std::uint64_t MegabytesUp(std::uint64_t bytes) { return bytes / kMegabyte + (bytes % kMegabyte != 0 ? 1 : 0); }

std::uint64_t MegabytesDown(std::uint64_t bytes) { return bytes / kMegabyte; }

std::optional<std::string> SpaceRefusal(const std::string& target, std::int64_t needed,
                                        std::optional<std::uint64_t> free) {
  // The sign is tested before the cast, which would turn a negative size into a huge one.
  if (!free || needed <= 0 || static_cast<std::uint64_t>(needed) <= *free) return std::nullopt;
  std::string volume = ui::DriveRoot(target);
  std::string where = volume.empty() ? "the target's drive"
                      : volume[0] == '\\' ? volume
                                          : "drive " + volume;
  return host::Concat({"There is not enough free space on ", where, " to install this program: it needs ",
                       host::Decimal(MegabytesUp(static_cast<std::uint64_t>(needed))), " MB, and ",
                       host::Decimal(MegabytesDown(*free)),
                       " MB are free. Free some space, or install into another directory."});
}

}  // namespace setup_app
