// What an install decides when its program is installed already, or must
// be installed with rights it may not have. Portable, pure: the facts
// (the installed program's entry and record, the token) are fetched by the
// caller.
#pragma once

#include <optional>
#include <string>

#include "app/install/setup_description.h"

// Compares two versions written as decimal numbers between dots ("2.10.1"):
// negative, zero or positive as A is lower than, the same as or higher than
// B; a missing number counts as 0 ("2" is "2.0"). None when either is no
// such version (empty, letters, "1..2", a number of more than nine digits).
std::optional<int> CompareVersions(const std::string& A, const std::string& B);

// Why Setup does not install Version of Name over the installed version
// Installed: a sentence when Version is lower; empty when it is the same or
// higher, or when the two cannot be compared.
std::string DowngradeFault(const std::string& Name, const std::string& Installed, const std::string& Version);

// Why Dir (a full path) cannot take the install of Name while it is
// installed in Installed: a sentence unless both name one directory, as
// Windows compares paths (letter case, "/", a closing backslash do not
// count).
std::string OtherPlaceFault(const std::string& Name, const std::string& Installed, const std::string& Dir);

// Why Setup cannot install for Scope with its token: a sentence for
// Scope=machine without an elevated token; empty otherwise.
std::string ScopeRightsFault(TInstallScope Scope, bool Elevated);

// Whether two AppIds name one program: letter case does not count, as in
// the registry that keys the program list by them.
bool SameAppId(const std::string& A, const std::string& B);
