// The message dialog: modal, centred on the screen, an icon, the text
// wrapped at half the screen width and the buttons in the order OK, Cancel
// or Yes, No. Enter presses OK when there is one, else Yes; Escape presses
// Cancel when there is one, else No, else OK. A focused button takes Enter
// itself.
#pragma once

#include <functional>
#include <string>

namespace ui {

enum class TMsgDlgType { mtError, mtInformation };
enum class TMsgDlgButtons { mbOK, mbOKCancel, mbYesNo };

// Shows the dialog and returns mrOk, mrCancel, mrYes or mrNo. The title is
// "Error" or "Information" by type unless one is given. Text and title are
// UTF-8 (the hook gets them so); the box shows them in the system's ANSI
// code page.
int MessageDlg(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons,
               const std::string& Title = std::string());

// What tests put in place of the dialog: called with the title, text, type
// and buttons, it returns the button chosen. Empty restores the dialog.
using TMessageDialogHook =
    std::function<int(const std::string& Title, const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons)>;
void SetMessageDialogHook(TMessageDialogHook Hook);

}  // namespace ui
