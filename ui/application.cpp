#include "ui/application.h"


#include "platform/error.h"
#include "platform/wide_text.h"
#include "ui/dialogs.h"

namespace ui {

TApplication* Application = nullptr;

TApplication::TApplication() : TComponent(nullptr) { Application = this; }

TApplication::~TApplication() {
  // Forms go first, last created first, while Application still answers.
  DestroyComponents();
  // A quit request nobody collected belongs to this application only.
  MSG quit;
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  Application = nullptr;
}

void TApplication::Initialize() {}

void TApplication::Run() {
  if (FMainForm != nullptr && !FTerminated) FMainForm->Show();
  while (!FTerminated) HandleMessage();
}

void TApplication::Terminate() {
  if (!FTerminated) PostQuitMessage(0);
}

bool TApplication::ProcessMessage(MSG& Msg) {
  if (Msg.message == WM_QUIT) {
    FTerminated = true;
    return true;
  }
  // Keys for a form of this program: Tab, Enter, Escape, accelerators. A
  // key may press a button here, outside any window procedure, so this is a
  // user action of its own with its own guard; a key whose action failed is
  // used up.
  if (Msg.message == WM_KEYDOWN || Msg.message == WM_SYSCHAR || Msg.message == WM_CHAR) {
    HWND root = GetAncestor(Msg.hwnd, GA_ROOT);
    if (auto* form = dynamic_cast<TForm*>(TWinControl::FromHandle(root))) {
      bool used = false;
      try {
        used = form->DialogKey(Msg);
      } catch (...) {
        HandleException();
        used = true;
      }
      if (used) return true;
    }
  }
  TranslateMessage(&Msg);
  DispatchMessageW(&Msg);
  return true;
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (!FTerminated && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ProcessMessage(msg);
}

void TApplication::HandleMessage() {
  MSG msg;
  BOOL got = GetMessageW(&msg, nullptr, 0, 0);
  if (got == -1) {
    FTerminated = true;
    return;
  }
  if (got == 0) {
    FTerminated = true;
    return;
  }
  ProcessMessage(msg);
}

std::string TApplication::ExeName() const { return FExeName.empty() ? ProgramFile() : FExeName; }

void TApplication::ShowException(const std::exception& Error) {
  std::string text = Error.what();
  if (!text.empty() && text.back() != '.') text += '.';
  MessageDlg(text, TMsgDlgType::mtError, TMsgDlgButtons::mbOK, Title);
}

std::string ProgramFile() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return host::WideToUtf8(path);
    }
    path.resize(path.size() * 2);
  }
}

void HandleException() noexcept {
  if (Application == nullptr) return;
  try {
    try {
      throw;
    } catch (const std::exception& error) {
      Application->ShowException(error);
    } catch (...) {
      Application->ShowException(host::Error("An unexpected error occurred"));
    }
  } catch (...) {
    // Nothing is left to tell the user with; the program goes on.
  }
}

}  // namespace ui
