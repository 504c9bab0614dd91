// The application object: the forms, the message loop and the failures
// that escape a user action.
#pragma once

#include <windows.h>

#include <exception>
#include <string>
#include <vector>

#include "core/component.h"
#include "ui/controls.h"

namespace ui {

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  void Initialize();
  // The name under which the program is shown; titles its failure boxes.
  std::string Title;

  // Creates a form owned by the application; the first is the main form.
  template <class T>
  T& CreateForm() {
    T& form = Own<T>();
    if (FMainForm == nullptr) FMainForm = &form;
    return form;
  }
  TForm* MainForm() const { return FMainForm; }

  // Shows the main form and handles messages until asked to quit.
  void Run();
  // Asks the program to quit; takes effect when control returns to the loop.
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Handles every queued message, then returns.
  void ProcessMessages();
  // Waits for one message and handles it.
  void HandleMessage();

  // Full path of the program, UTF-8 (tests may point it elsewhere).
  std::string ExeName() const;
  void SetExeName(const std::string& Value) { FExeName = Value; }

  // Shows a failure that escaped a user action: a box titled Title with the
  // error icon and OK; the program goes on.
  void ShowException(const std::exception& Error);

  // The program's icon; forms without an icon of their own show it.
  HICON Icon() const { return FIcon.Get(); }
  void SetIcon(IconHandle Value) { FIcon = std::move(Value); }

  // The screen's list of forms, in order of creation.
  const std::vector<TForm*>& Forms() const { return FForms; }
  TForm* FocusedForm() const { return FFocusedForm; }

 private:
  friend class TForm;
  friend class TControl;
  friend class TWinControl;
  bool ProcessMessage(MSG& Msg);

  TForm* FMainForm = nullptr;
  bool FTerminated = false;
  std::string FExeName;
  std::vector<TForm*> FForms;
  TForm* FFocusedForm = nullptr;  // last non-modal form that held the focus
  TControl* FCaptureControl = nullptr;
  IconHandle FIcon;
};

// The one application object while it exists.
extern TApplication* Application;

// The guard around everything a user action runs: call it only inside a
// catch block. Shows the failure being handled as ShowException does; one
// that is not a std::exception is shown as "An unexpected error occurred.".
// Never throws (a box that cannot be shown is dropped), so a window
// procedure or the message loop can call it and go on.
void HandleException() noexcept;

// Full path of the running program's file, UTF-8.
std::string ProgramFile();

}  // namespace ui
