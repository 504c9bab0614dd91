/*
 * Decides whether an install may go ahead over what is already there. The three fault functions
 * return the refusal as text, and an empty string means no objection. DowngradeFault rests on
 * CompareVersions, which compares the number lists that VersionNumbers parses. Nothing here keeps
 * state, so the checks can run in any order.
 */
#include "app/install/upgrade_rules.h"

#include <vector>

#include "app/install/uninstall_record.h"
#include "archive/paths.h"
#include "platform/concat.h"

namespace {

std::optional<std::vector<unsigned long>> VersionNumbers(const std::string& Text) {
  std::vector<unsigned long> numbers;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = Text.find('.', at);
    const std::string part = Text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // The empty test also rejects a closing dot, as in "2.". Nine digits reach at most 999999999,
    // which fits a 32-bit unsigned long, so std::stoul cannot throw.
    if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    numbers.push_back(std::stoul(part));
    if (end == std::string::npos) return numbers;
    at = end + 1;
  }
}

}  // namespace

std::optional<int> CompareVersions(const std::string& A, const std::string& B) {
  const std::optional<std::vector<unsigned long>> a = VersionNumbers(A), b = VersionNumbers(B);
  if (!a || !b) return std::nullopt;
  for (std::size_t i = 0; i < a->size() || i < b->size(); ++i) {
    // Numbers, not text, decide: "2.10" against "2.9.1" ends at the second place with 10 over 9,
    // giving 1.
    const unsigned long x = i < a->size() ? (*a)[i] : 0, y = i < b->size() ? (*b)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::string DowngradeFault(const std::string& Name, const std::string& Installed, const std::string& Version) {
  const std::optional<int> order = CompareVersions(Version, Installed);
  // Versions that cannot be compared do not block the install.
  if (!order || *order >= 0) return std::string();
  return host::Concat({Name, " ", Installed, " is installed, a later version than this one (", Version,
                       "). Setup does not install an earlier version over a later one: uninstall ", Name, " first"});
}

std::string OtherPlaceFault(const std::string& Name, const std::string& Installed, const std::string& Dir) {
  const std::string installed = CanonicalPath(Installed);
  // CanonicalPath gives an empty string for a path that is not full; without the first test two
  // such paths would count as one directory.
  if (!installed.empty() && installed == CanonicalPath(Dir)) return std::string();
  return host::Concat({Name, " is installed in ", Installed, ", and Setup installs this version over it there, not in ",
                       Dir, ". To install it elsewhere, uninstall it first"});
}

std::string ScopeRightsFault(TInstallScope Scope, bool Elevated) {
  if (Scope != TInstallScope::isMachine || Elevated) return std::string();
  return "This program is installed for every user of the computer (Scope=machine), which needs an "
         "administrator's rights. Start Setup again as an administrator";
}

bool SameAppId(const std::string& A, const std::string& B) {
  // AppIds are ASCII (AppIdFault), where the path rule's folding is plain
  // letter case.
  return archive::SameNameIgnoringCase(A, B);
}
