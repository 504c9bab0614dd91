// Resource identifiers of setup.exe, shared by setup.rc and the code.
#pragma once

// The program's icon: the lowest icon group, so that Explorer shows it.
#define IDI_SETUP 1
