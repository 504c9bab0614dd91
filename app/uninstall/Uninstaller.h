// Uninstall.exe /UNINSTALL: removes what the install recorded beside the
// program, after a question unless silent, and ends with a box (or the log)
// that names what stayed.
#pragma once

#include <functional>
#include <string>

#include "app/SetupLog.h"
#include "app/setup_options.h"
#include "ui/dialogs.h"

// Shows a box and returns the button chosen (ui::mrYes, ...); the windowed
// uninstaller's only window.
using TShowBox = std::function<int(const std::string& Text, ui::TMsgDlgType Type, ui::TMsgDlgButtons Buttons)>;

// What the question asks; %s is the program's name.
extern const char kUninstallQuestion[];

// The exit code: 0 removed (files the user changed or added stay), 1 no
// readable record (nothing removed), 2 the question answered No, 3 some
// file or entry could not be removed (the record then lists what is left,
// so that a second run can finish). ProgramFile is the running program's
// full path; the record is beside it. Without /S, ShowBox asks and tells.
int RunUninstall(const setup_app::Options& Options, const std::string& ProgramFile, TSetupLog& Log,
                 const TShowBox& ShowBox);
