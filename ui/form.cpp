// The form: a top-level window (or MDI child) with its keyboard handling.
#include "ui/controls.h"

#include <algorithm>
#include <cctype>

#include "platform/error.h"
#include "platform/wide_text.h"
#include "ui/application.h"

namespace ui {

namespace {

// The accelerator letter of a caption ("&Install" gives 'I'), or 0.
char Accelerator(const std::string& caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::toupper(static_cast<unsigned char>(caption[i + 1])));
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- TForm

TForm::TForm(TComponent* AOwner, const TFormSettings& Settings) : TForm(AOwner) {
  BorderStyle = Settings.BorderStyle;
  BorderIcons = Settings.BorderIcons;
  FormStyle = Settings.FormStyle;
  Position = Settings.Position;
  FLeft = Settings.Left;
  FTop = Settings.Top;
  FWidth = Settings.Width;
  FHeight = Settings.Height;
  if (Settings.ClientWidth > 0) SetClientSize(Settings.ClientWidth, Settings.ClientHeight);
  FText = Settings.Caption;
}

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
  FVisible = false;
  FFont.OnChange = [this] {
    if (FHandle == nullptr) return;
    HFONT font = FFont.Handle();
    for (HWND child = GetWindow(FHandle, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
      SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  };
  if (Application != nullptr) Application->FForms.push_back(this);
}

TForm::~TForm() {
  if (Application != nullptr) {
    auto& forms = Application->FForms;
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
    if (Application->FFocusedForm == this) Application->FFocusedForm = nullptr;
  }
  // The window goes first (its components see WM_DESTROY), then the
  // components, while the form is still whole.
  if (FHandle != nullptr) DestroyWindow(FHandle);
  DestroyComponents();
}

void TForm::CreateParams(TCreateParams& Params) {
  Params.Style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  Params.ExStyle = 0;
  switch (BorderStyle) {
    case bsNone: Params.Style |= WS_POPUP; break;
    case bsSingle: Params.Style |= WS_CAPTION | WS_BORDER; break;
    case bsSizeable: Params.Style |= WS_CAPTION | WS_THICKFRAME; break;
    case bsDialog:
      Params.Style |= WS_CAPTION | WS_POPUP | DS_MODALFRAME;
      Params.ExStyle |= WS_EX_DLGMODALFRAME;
      break;
    case bsToolWindow:
      Params.Style |= WS_CAPTION;
      Params.ExStyle |= WS_EX_TOOLWINDOW;
      break;
    case bsSizeToolWin:
      Params.Style |= WS_CAPTION | WS_THICKFRAME;
      Params.ExStyle |= WS_EX_TOOLWINDOW;
      break;
  }
  if (BorderStyle != bsNone && (BorderIcons & biSystemMenu)) {
    Params.Style |= WS_SYSMENU;
    bool dialog = BorderStyle == bsDialog || BorderStyle == bsToolWindow || BorderStyle == bsSizeToolWin;
    if (!dialog && (BorderIcons & biMinimize)) Params.Style |= WS_MINIMIZEBOX;
    if (!dialog && (BorderIcons & biMaximize)) Params.Style |= WS_MAXIMIZEBOX;
    if ((BorderIcons & biHelp) && (dialog || !(BorderIcons & (biMinimize | biMaximize))))
      Params.ExStyle |= WS_EX_CONTEXTHELP;
  }
  if (FormStyle == fsStayOnTop) Params.ExStyle |= WS_EX_TOPMOST;
  Params.X = FLeft;
  Params.Y = FTop;
  Params.Width = FWidth;
  Params.Height = FHeight;
  // Every form but the main one stays above the main form; an MDI child
  // lives in its frame's client window.
  TForm* main = Application != nullptr ? Application->MainForm() : nullptr;
  Params.WndParent = main != nullptr && main != this && main->HandleAllocated() ? main->FHandle : nullptr;
  if (FormStyle == fsMDIChild) {
    if (main == nullptr || main->FormStyle != fsMDIForm) throw host::Error("An MDI child needs an MDI frame");
    main->Handle();  // the frame and its client window exist first
    Params.WndParent = main->FClientHandle;
    Params.Style |= WS_CHILD;
    Params.Style &= ~static_cast<DWORD>(WS_POPUP);
    Params.ExStyle |= WS_EX_MDICHILD;
  }
}

void TForm::CreateWnd() {
  TWinControl::CreateWnd();
  if (FormStyle == fsMDIForm && FClientHandle == nullptr) {
    CLIENTCREATESTRUCT client{};
    client.idFirstChild = 0xFF00;
    RECT area;
    GetClientRect(FHandle, &area);
    FClientHandle = CreateWindowExW(WS_EX_CLIENTEDGE, L"MDICLIENT", nullptr,
                                    WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 0, 0,
                                    area.right, area.bottom, FHandle, nullptr, GetModuleHandleW(nullptr), &client);
    if (FClientHandle == nullptr) throw host::Error("Cannot create the MDI client window");
  }
}

void TForm::DefaultHandler(TMessage& Message) {
  if (FHandle != nullptr && FormStyle == fsMDIForm && FClientHandle != nullptr) {
    PassToSystem(Message, [this](UINT Msg, WPARAM WParam, LPARAM LParam) {
      return DefFrameProcW(FHandle, FClientHandle, Msg, WParam, LParam);
    });
    return;
  }
  if (FHandle != nullptr && FormStyle == fsMDIChild) {
    PassToSystem(Message, [this](UINT Msg, WPARAM WParam, LPARAM LParam) {
      return DefMDIChildProcW(FHandle, Msg, WParam, LParam);
    });
    return;
  }
  TWinControl::DefaultHandler(Message);
}

TForm* TForm::ActiveMDIChild() {
  if (FormStyle != fsMDIForm || FClientHandle == nullptr) return nullptr;
  auto child = reinterpret_cast<HWND>(SendMessageA(FClientHandle, WM_MDIGETACTIVE, 0, 0));
  return dynamic_cast<TForm*>(FromHandle(child));
}

void TForm::SetIcon(IconHandle Icon) {
  FIcon = std::move(Icon);
  if (FHandle != nullptr) {
    SendMessageA(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(FIcon.Get()));
    SendMessageA(FHandle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(FIcon.Get()));
  }
}

void TForm::SetClientSize(int AWidth, int AHeight) {
  TCreateParams params;
  CreateParams(params);
  RECT rect{0, 0, AWidth, AHeight};
  AdjustWindowRectEx(&rect, params.Style, FALSE, params.ExStyle);
  SetBounds(FLeft, FTop, rect.right - rect.left, rect.bottom - rect.top);
}

TWindowState TForm::WindowState() {
  if (FHandle != nullptr) {
    if (IsIconic(FHandle)) return wsMinimized;
    if (IsZoomed(FHandle)) return wsMaximized;
    return wsNormal;
  }
  return FWindowState;
}

void TForm::SetWindowState(TWindowState Value) {
  FWindowState = Value;
  if (FHandle != nullptr && FVisible)
    ShowWindow(FHandle, Value == wsMinimized ? SW_MINIMIZE : Value == wsMaximized ? SW_MAXIMIZE : SW_RESTORE);
}

void TForm::Show() {
  Handle();
  if (!FShownOnce) {
    FShownOnce = true;
    if (FIcon) SetIcon(std::move(FIcon));
    if (Position == poScreenCenter) {
      int x = (GetSystemMetrics(SM_CXSCREEN) - FWidth) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - FHeight) / 2;
      SetBounds(x, y, FWidth, FHeight);
    }
  }
  if (!FIcon && Application != nullptr && Application->Icon() != nullptr) {
    SendMessageA(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Application->Icon()));
    SendMessageA(FHandle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(Application->Icon()));
  }
  FVisible = true;
  ShowWindow(FHandle, FWindowState == wsMinimized ? SW_SHOWMINIMIZED
                      : FWindowState == wsMaximized ? SW_SHOWMAXIMIZED
                                                     : SW_SHOWNORMAL);
  if (FormStyle == fsMDIChild)
    SendMessageA(GetParent(FHandle), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(FHandle), 0);
  else
    SetForegroundWindow(FHandle);
}

void TForm::Hide() {
  FVisible = false;
  if (FHandle != nullptr) {
    RECT rect;
    GetWindowRect(FHandle, &rect);  // the next Show opens where the user left it
    FLeft = rect.left;
    FTop = rect.top;
    ShowWindow(FHandle, SW_HIDE);
  }
}

int TForm::ShowModal() {
  if (FModal || FVisible) throw host::Error("Cannot make a visible window modal");
  HWND previous = GetActiveWindow();
  std::vector<HWND> disabled;
  if (Application != nullptr)
    for (TForm* form : Application->Forms())
      if (form != this && form->HandleAllocated() && IsWindowEnabled(form->FHandle)) {
        EnableWindow(form->FHandle, FALSE);
        disabled.push_back(form->FHandle);
      }
  FModal = true;
  FModalActivated = false;
  ModalResult = mrNone;
  try {
    Show();
    while (ModalResult == mrNone) {
      Application->HandleMessage();
      if (Application->Terminated()) ModalResult = mrCancel;
    }
  } catch (...) {
    for (HWND window : disabled) EnableWindow(window, TRUE);
    Hide();
    FModal = false;
    throw;
  }
  for (HWND window : disabled) EnableWindow(window, TRUE);
  Hide();
  FModal = false;
  if (previous != nullptr && IsWindow(previous)) SetActiveWindow(previous);
  return ModalResult;
}

void TForm::Close() {
  bool can_close = true;
  if (OnCloseQuery) OnCloseQuery(this, can_close);
  if (!can_close) return;
  if (FModal)
    ModalResult = mrCancel;
  else if (Application != nullptr && Application->MainForm() == this)
    Application->Terminate();
  else
    Hide();
}

void TForm::Activated() {
  if (FModal) {
    if (FModalActivated) return;
    FModalActivated = true;
  } else {
    if (Application == nullptr || Application->FFocusedForm == this) return;
    Application->FFocusedForm = this;
  }
  if (OnActivate) OnActivate(this);
}

void TForm::SetActiveControl(TWinControl* Control) {
  FActiveControl = Control;
  if (FHandle != nullptr && Control != nullptr && GetActiveWindow() == FHandle) ::SetFocus(Control->Handle());
}

std::vector<TWinControl*> TForm::TabList() {
  std::vector<TWinControl*> list;
  std::function<void(TWinControl*)> walk = [&](TWinControl* parent) {
    // In tab order; controls of one order in the order they were added.
    std::vector<TWinControl*> children;
    for (TControl* child : parent->Controls())
      if (auto* windowed = dynamic_cast<TWinControl*>(child); windowed != nullptr && windowed->TabOrder >= 0)
        children.insert(std::upper_bound(children.begin(), children.end(), windowed,
                                         [](TWinControl* a, TWinControl* b) { return a->TabOrder < b->TabOrder; }),
                        windowed);
    for (TWinControl* child : children) {
      if (!child->Visible() || !child->Enabled()) continue;
      if (child->TabStop) list.push_back(child);
      walk(child);
    }
  };
  walk(this);
  return list;
}

void TForm::SelectNext(bool Forward) {
  std::vector<TWinControl*> list = TabList();
  if (list.empty()) return;
  TWinControl* current = FromHandle(GetFocus());
  auto at = std::find(list.begin(), list.end(), current);
  std::size_t index = 0;
  if (at == list.end())
    index = Forward ? 0 : list.size() - 1;
  else if (Forward)
    index = (static_cast<std::size_t>(at - list.begin()) + 1) % list.size();
  else
    index = (static_cast<std::size_t>(at - list.begin()) + list.size() - 1) % list.size();
  list[index]->SetFocus();
}

TBitBtn* TForm::FindButton(bool TheDefault) {
  TBitBtn* found = nullptr;
  std::function<void(TWinControl*)> walk = [&](TWinControl* parent) {
    for (TControl* child : parent->Controls()) {
      if (found != nullptr) return;
      if (auto* button = dynamic_cast<TBitBtn*>(child);
          button != nullptr && button->Visible() && button->Enabled() && (TheDefault ? button->Default : button->Cancel))
        found = button;
      else if (auto* windowed = dynamic_cast<TWinControl*>(child))
        walk(windowed);
    }
  };
  walk(this);
  return found;
}

bool TForm::DialogKey(const MSG& Msg) {
  TWinControl* focused = FromHandle(Msg.hwnd);
  if (focused != nullptr && Msg.message == WM_KEYDOWN && focused->WantsKey(Msg.wParam)) return false;
  if (Msg.message == WM_KEYDOWN) {
    bool control = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    switch (Msg.wParam) {
      case VK_TAB:
        if (control || alt) return false;
        SelectNext(GetKeyState(VK_SHIFT) >= 0);
        return true;
      case VK_RETURN: {
        if (auto* button = dynamic_cast<TBitBtn*>(focused); button != nullptr && button->Enabled()) {
          button->Click();
          return true;
        }
        if (TBitBtn* button = FindButton(true)) {
          button->Click();
          return true;
        }
        return false;
      }
      case VK_ESCAPE:
        if (TBitBtn* button = FindButton(false)) {
          button->Click();
          return true;
        }
        return false;
      default:
        return false;
    }
  }
  // A plain letter belongs to a control that takes characters (an edit, or
  // a list or combo box that moves to the row starting with it); only
  // elsewhere does it press the button it is the accelerator of.
  bool takes_chars = Msg.message == WM_CHAR &&
                     (SendMessageW(Msg.hwnd, WM_GETDLGCODE, Msg.wParam, reinterpret_cast<LPARAM>(&Msg)) &
                      DLGC_WANTCHARS) != 0;
  if (Msg.message == WM_SYSCHAR || (Msg.message == WM_CHAR && !takes_chars)) {
    // Accelerators are ASCII letters; the message's character is UTF-16.
    char key = Msg.wParam < 0x80 ? static_cast<char>(std::toupper(static_cast<int>(Msg.wParam))) : 0;
    TBitBtn* found = nullptr;
    std::function<void(TWinControl*)> walk = [&](TWinControl* parent) {
      for (TControl* child : parent->Controls()) {
        if (found != nullptr || !child->Visible() || !child->Enabled()) continue;
        if (auto* button = dynamic_cast<TBitBtn*>(child); button != nullptr && Accelerator(button->Caption()) == key)
          found = button;
        else if (auto* windowed = dynamic_cast<TWinControl*>(child))
          walk(windowed);
      }
    };
    walk(this);
    if (found == nullptr) return false;
    found->SetFocus();
    found->Click();
    return true;
  }
  return false;
}

void TForm::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_CLOSE:
      Close();
      return;
    case WM_ACTIVATE:
      if (LOWORD(Message.WParam) != WA_INACTIVE) {
        if (!HIWORD(Message.WParam)) {
          // Focus goes to the remembered control, else the first in tab order.
          TWinControl* target = FActiveControl;
          if (target == nullptr) {
            std::vector<TWinControl*> list = TabList();
            if (!list.empty()) target = list.front();
          }
          if (target != nullptr && target->HandleAllocated() && IsWindowVisible(target->Handle())) {
            FActiveControl = target;
            ::SetFocus(target->Handle());
          } else {
            ::SetFocus(FHandle);
          }
        }
        Message.Result = 0;
        Activated();
        return;
      } else {
        if (TWinControl* focused = FromHandle(GetFocus()); focused != nullptr && focused->ParentForm() == this &&
                                                          focused != this)
          FActiveControl = focused;
      }
      break;
    default:
      break;
  }
  TWinControl::WndProc(Message);
}

}  // namespace ui
