#include "ui/application.h"

#include "ui/dialogs.h"

namespace ui {

TApplication* Application = nullptr;

TApplication::TApplication() : TComponent(nullptr) { Application = this; }

TApplication::~TApplication() {
  // Forms go first, last created first, while Application still answers.
  DestroyComponents();
  // A quit request nobody collected belongs to this application only.
  MSG quit;
  while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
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
  // Keys for a form of this program: Tab, Enter, Escape, accelerators.
  if (Msg.message == WM_KEYDOWN || Msg.message == WM_SYSCHAR || Msg.message == WM_CHAR) {
    HWND root = GetAncestor(Msg.hwnd, GA_ROOT);
    if (auto* form = dynamic_cast<TForm*>(TWinControl::FromHandle(root)); form != nullptr && form->DialogKey(Msg))
      return true;
  }
  TranslateMessage(&Msg);
  DispatchMessageA(&Msg);
  return true;
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (!FTerminated && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ProcessMessage(msg);
}

void TApplication::HandleMessage() {
  MSG msg;
  BOOL got = GetMessageA(&msg, nullptr, 0, 0);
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

std::string TApplication::ExeName() const {
  if (!FExeName.empty()) return FExeName;
  char path[MAX_PATH * 2];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  return std::string(path, n);
}

void TApplication::ShowException(const std::exception& Error) {
  std::string text = Error.what();
  if (!text.empty() && text.back() != '.') text += '.';
  MessageDlg(text, TMsgDlgType::mtError, TMsgDlgButtons::mbOK, Title);
}

}  // namespace ui
