#include "ui/controls.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/wide_text.h"
#include "ui/application.h"
#include "ui/progress_model.h"

namespace ui {

namespace {

const char kObjectProperty[] = "SetupUiObject";
const wchar_t kLayerClass[] = L"SetupLayerWindow";

int NextChildId() {
  static int next = 100;
  return next++;
}

void RegisterLayerClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = LayerWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kLayerClass;
  if (!RegisterClassExW(&wc)) throw std::runtime_error("Cannot register the window class");
  registered = true;
}

int MouseX(LPARAM l) { return static_cast<short>(LOWORD(l)); }
int MouseY(LPARAM l) { return static_cast<short>(HIWORD(l)); }

bool IsMouseMessage(UINT msg) { return msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && msg != WM_MOUSEWHEEL; }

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

// The text a handler of the layer gives for WM_GETTEXTLENGTH and WM_GETTEXT.
std::string LayerText(const TWndMethod& Handle) {
  TMessage length{WM_GETTEXTLENGTH, 0, 0, 0};
  Handle(length);
  std::string text(static_cast<std::size_t>(std::max<LRESULT>(0, length.Result)) + 1, '\0');
  TMessage get{WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), 0};
  Handle(get);
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(0, std::min<LRESULT>(get.Result, length.Result))));
  return text;
}

// The text a window procedure of the system's gives, whole.
std::wstring SystemText(const TSystemCall& Call) {
  LRESULT length = Call(WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(0, length)) + 1, L'\0');
  LRESULT copied = Call(WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(0, std::min<LRESULT>(copied, length))));
  return text;
}

}  // namespace

LRESULT HandleSystemMessage(UINT Msg, WPARAM WParam, LPARAM LParam, const TWndMethod& Handle) {
  switch (Msg) {
    case WM_SETTEXT: {
      const std::string text =
          LParam != 0 ? host::WideToUtf8(reinterpret_cast<const wchar_t*>(LParam)) : std::string();
      TMessage message{Msg, WParam, LParam != 0 ? reinterpret_cast<LPARAM>(text.c_str()) : 0, 0};
      Handle(message);
      return message.Result;
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(host::Utf8ToWide(LayerText(Handle)).size());
    case WM_GETTEXT: {
      if (WParam == 0 || LParam == 0) return 0;
      const std::wstring text = host::Utf8ToWide(LayerText(Handle));
      std::size_t n = std::min<std::size_t>(text.size(), WParam - 1);
      if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
      auto* out = reinterpret_cast<wchar_t*>(LParam);
      text.copy(out, n);
      out[n] = L'\0';
      return static_cast<LRESULT>(n);
    }
    default: {
      TMessage message{Msg, WParam, LParam, 0};
      Handle(message);
      return message.Result;
    }
  }
}

void PassToSystem(TMessage& Message, const TSystemCall& Call) {
  switch (Message.Msg) {
    case WM_SETTEXT: {
      const std::wstring text =
          Message.LParam != 0 ? host::Utf8ToWide(reinterpret_cast<const char*>(Message.LParam)) : std::wstring();
      Message.Result = Call(Message.Msg, Message.WParam, Message.LParam != 0 ? reinterpret_cast<LPARAM>(text.c_str()) : 0);
      return;
    }
    case WM_GETTEXTLENGTH:
      Message.Result = static_cast<LRESULT>(host::WideToUtf8(SystemText(Call)).size());
      return;
    case WM_GETTEXT: {
      Message.Result = 0;
      if (Message.WParam == 0 || Message.LParam == 0) return;
      const std::string text = host::WideToUtf8(SystemText(Call));
      std::size_t n = std::min<std::size_t>(text.size(), Message.WParam - 1);
      while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
      auto* out = reinterpret_cast<char*>(Message.LParam);
      text.copy(out, n);
      out[n] = '\0';
      Message.Result = static_cast<LRESULT>(n);
      return;
    }
    default:
      Message.Result = Call(Message.Msg, Message.WParam, Message.LParam);
      return;
  }
}

LRESULT CALLBACK LayerWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  TWinControl* control = TWinControl::FromHandle(hwnd);
  if (control == nullptr && msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    void* param = create->lpCreateParams;
    // An MDI child's creation parameter arrives wrapped in an MDICREATESTRUCT.
    if ((create->dwExStyle & WS_EX_MDICHILD) && param != nullptr)
      param = reinterpret_cast<void*>(static_cast<MDICREATESTRUCTW*>(param)->lParam);
    control = static_cast<TWinControl*>(param);
    if (control != nullptr) {
      SetPropA(hwnd, kObjectProperty, control);
      control->FHandle = hwnd;
      control->FDefWndProc = DefWindowProcW;
    }
  }
  if (control == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  LRESULT result = HandleSystemMessage(msg, wp, lp, [control](TMessage& message) {
    try {
      control->WindowProc(message);
    } catch (...) {
      HandleException();
    }
  });
  if (msg == WM_NCDESTROY) {
    RemovePropA(hwnd, kObjectProperty);
    control->FHandle = nullptr;
  }
  return result;
}

// ------------------------------------------------------------- TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
  WindowProc = [this](TMessage& Message) { WndProc(Message); };
}

TControl::~TControl() {
  // Owned components go while this control is still whole.
  DestroyComponents();
  if (Application != nullptr && Application->FCaptureControl == this) Application->FCaptureControl = nullptr;
  SetParent(nullptr);
}

void TControl::SetParent(TWinControl* AParent) {
  if (FParent == AParent) return;
  if (FParent != nullptr) {
    auto& list = FParent->FControls;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  FParent = AParent;
  if (FParent != nullptr) FParent->FControls.push_back(this);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
}

void TControl::SetVisible(bool Value) { FVisible = Value; }
void TControl::SetEnabled(bool Value) { FEnabled = Value; }

std::string TControl::Caption() {
  LRESULT length = Perform(WM_GETTEXTLENGTH, 0, 0);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  LRESULT copied = Perform(WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(0, std::min<LRESULT>(copied, length))));
  return text;
}

void TControl::SetCaption(const std::string& Value) {
  Perform(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Value.c_str()));
}

LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage message{Msg, WParam, LParam, 0};
  WindowProc(message);
  return message.Result;
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

bool TControl::MouseCapture() const { return Application != nullptr && Application->FCaptureControl == this; }

void TControl::SetMouseCapture(bool Value) {
  if (Application == nullptr || MouseCapture() == Value) return;
  if (Value) {
    Application->FCaptureControl = this;
    auto* windowed = dynamic_cast<TWinControl*>(this);
    HWND window = windowed != nullptr ? windowed->Handle() : (FParent != nullptr ? FParent->Handle() : nullptr);
    if (window != nullptr) SetCapture(window);
  } else {
    Application->FCaptureControl = nullptr;
    ReleaseCapture();
  }
}

TForm* TControl::ParentForm() {
  TControl* control = this;
  while (control->FParent != nullptr) control = control->FParent;
  return dynamic_cast<TForm*>(control);
}

void TControl::MouseDown(TMouseButton, TShiftState, int, int) {}
void TControl::MouseMove(TShiftState, int, int) {}
void TControl::MouseUp(TMouseButton, TShiftState, int, int) {}

void TControl::WndProc(TMessage& Message) {
  int x = MouseX(Message.LParam), y = MouseY(Message.LParam);
  auto shift = static_cast<TShiftState>(Message.WParam);
  switch (Message.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (ControlStyle & csCaptureMouse) SetMouseCapture(true);
      if (ControlStyle & csClickEvents) FClicked = true;
      MouseDown(mbLeft, shift, x, y);
      break;
    case WM_RBUTTONDOWN:
      MouseDown(mbRight, shift, x, y);
      break;
    case WM_MOUSEMOVE:
      MouseMove(shift, x, y);
      break;
    case WM_LBUTTONUP:
      if (ControlStyle & csCaptureMouse) SetMouseCapture(false);
      if (FClicked) {
        FClicked = false;
        if (x >= 0 && y >= 0 && x < FWidth && y < FHeight) Click();
      }
      MouseUp(mbLeft, shift, x, y);
      break;
    case WM_RBUTTONUP:
      MouseUp(mbRight, shift, x, y);
      break;
    default:
      break;
  }
  DefaultHandler(Message);
}

void TControl::DefaultHandler(TMessage& Message) {
  switch (Message.Msg) {
    case WM_SETTEXT:
      FText = Message.LParam != 0 ? reinterpret_cast<const char*>(Message.LParam) : "";
      Message.Result = TRUE;
      break;
    case WM_GETTEXTLENGTH:
      Message.Result = static_cast<LRESULT>(FText.size());
      break;
    case WM_GETTEXT: {
      if (Message.WParam == 0 || Message.LParam == 0) break;
      std::size_t n = std::min<std::size_t>(FText.size(), Message.WParam - 1);
      auto* out = reinterpret_cast<char*>(Message.LParam);
      FText.copy(out, n);
      out[n] = '\0';
      Message.Result = static_cast<LRESULT>(n);
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------- TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  for (TControl* child : FControls) child->FParent = nullptr;
  FControls.clear();
  if (FHandle != nullptr) DestroyWindow(FHandle);
}

TWinControl* TWinControl::FromHandle(HWND Window) {
  if (Window == nullptr) return nullptr;
  return static_cast<TWinControl*>(GetPropA(Window, kObjectProperty));
}

HWND TWinControl::Handle() {
  if (FHandle == nullptr) CreateWnd();
  return FHandle;
}

void TWinControl::CreateParams(TCreateParams& Params) {
  Params.Style = WS_CHILD | WS_CLIPSIBLINGS;
  if (FVisible) Params.Style |= WS_VISIBLE;
  if (!FEnabled) Params.Style |= WS_DISABLED;
  if (TabStop) Params.Style |= WS_TABSTOP;
  Params.X = FLeft;
  Params.Y = FTop;
  Params.Width = FWidth;
  Params.Height = FHeight;
  if (FParent != nullptr) Params.WndParent = FParent->Handle();
}

void TWinControl::CreateWnd() {
  TCreateParams params;
  CreateParams(params);
  bool own_class = params.ClassName == nullptr;
  if (own_class) RegisterLayerClass();
  HMENU id = (params.Style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextChildId())) : nullptr;
  const std::wstring class_name = own_class ? std::wstring(kLayerClass) : host::Utf8ToWide(params.ClassName);
  HWND window = CreateWindowExW(params.ExStyle, class_name.c_str(), host::Utf8ToWide(FText).c_str(), params.Style,
                                params.X, params.Y, params.Width, params.Height, params.WndParent, id,
                                GetModuleHandleW(nullptr), this);
  if (window == nullptr) throw std::runtime_error("Cannot create a window: " + std::to_string(GetLastError()));
  if (!own_class) {
    FHandle = window;
    SetPropA(window, kObjectProperty, this);
    FDefWndProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LayerWindowProc)));
  }
  if (FParent != nullptr) SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(ParentFont()), FALSE);
  CreateChildren();
}

void TWinControl::CreateChildren() {
  for (TControl* child : std::vector<TControl*>(FControls))
    if (auto* windowed = dynamic_cast<TWinControl*>(child)) windowed->Handle();
}

HFONT TWinControl::ParentFont() {
  TForm* form = ParentForm();
  return form != nullptr ? form->Font().Handle() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (FHandle != nullptr) SetWindowPos(FHandle, nullptr, ALeft, ATop, AWidth, AHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWinControl::SetVisible(bool Value) {
  TControl::SetVisible(Value);
  if (FHandle != nullptr) ShowWindow(FHandle, Value ? SW_SHOWNA : SW_HIDE);
}

void TWinControl::SetEnabled(bool Value) {
  TControl::SetEnabled(Value);
  if (FHandle != nullptr) EnableWindow(FHandle, Value);
}

void TWinControl::SetParent(TWinControl* AParent) {
  TControl::SetParent(AParent);
  if (AParent != nullptr && AParent->HandleAllocated()) {
    if (FHandle != nullptr)
      ::SetParent(FHandle, AParent->Handle());
    else
      Handle();
  }
}

void TWinControl::SetFocus() {
  if (TForm* form = ParentForm(); form != nullptr && form != this) form->SetActiveControl(this);
  ::SetFocus(Handle());
}

bool TWinControl::Focused() { return FHandle != nullptr && GetFocus() == FHandle; }

TControl* TWinControl::MouseTarget(TMessage& Message) {
  TControl* captured = Application != nullptr ? Application->FCaptureControl : nullptr;
  if (captured != nullptr) return captured->Parent() == this ? captured : nullptr;
  int x = MouseX(Message.LParam), y = MouseY(Message.LParam);
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* child = *it;
    if (dynamic_cast<TGraphicControl*>(child) == nullptr || !child->Visible() || !child->Enabled()) continue;
    if (x >= child->Left() && y >= child->Top() && x < child->Left() + child->Width() &&
        y < child->Top() + child->Height())
      return child;
  }
  return nullptr;
}

void TWinControl::WndProc(TMessage& Message) {
  if (IsMouseMessage(Message.Msg)) {
    if (TControl* target = MouseTarget(Message)) {
      int x = MouseX(Message.LParam) - target->Left(), y = MouseY(Message.LParam) - target->Top();
      Message.Result = target->Perform(Message.Msg, Message.WParam, MAKELPARAM(x, y));
      return;
    }
  }
  switch (Message.Msg) {
    case WM_COMMAND:
      if (Message.LParam != 0) {
        TWinControl* child = FromHandle(reinterpret_cast<HWND>(Message.LParam));
        if (child != nullptr && child != this) {
          child->CNCommand(HIWORD(Message.WParam));
          return;
        }
      }
      break;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(Message.LParam);
      TWinControl* child = FromHandle(item->hwndItem);
      if (child != nullptr && child != this) {
        child->CNDrawItem(*item);
        Message.Result = TRUE;
        return;
      }
      break;
    }
    case WM_PAINT:
      if (FDefWndProc == DefWindowProcW) {
        PaintDC dc(FHandle);
        Paint(dc.Get());
        return;
      }
      break;
    case WM_SETFOCUS:
      if (TForm* form = ParentForm(); form != nullptr && form != this) form->FActiveControl = this;
      break;
    case WM_CAPTURECHANGED:
      if (Application != nullptr && Application->FCaptureControl != nullptr &&
          Application->FCaptureControl->Parent() == this && reinterpret_cast<HWND>(Message.LParam) != FHandle)
        Application->FCaptureControl = nullptr;
      break;
    default:
      break;
  }
  TControl::WndProc(Message);
}

void TWinControl::DefaultHandler(TMessage& Message) {
  if (FHandle != nullptr) {
    PassToSystem(Message, [this](UINT Msg, WPARAM WParam, LPARAM LParam) {
      return CallWindowProcW(FDefWndProc, FHandle, Msg, WParam, LParam);
    });
    return;
  }
  // No window yet: the text waits here for it.
  TControl::DefaultHandler(Message);
}

bool TWinControl::WantsKey(WPARAM) { return false; }

void TWinControl::CNCommand(WORD) {}
void TWinControl::CNDrawItem(const DRAWITEMSTRUCT&) {}
void TWinControl::Paint(HDC) {}

// ------------------------------------------------------------ TGroupBox

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner) {}

void TGroupBox::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Style |= WS_CLIPCHILDREN;
  Params.ExStyle |= WS_EX_CONTROLPARENT;
}

void TGroupBox::Paint(HDC DC) {
  SelectGuard font(DC, ParentFont());
  TEXTMETRICA metrics{};
  GetTextMetricsA(DC, &metrics);
  RECT frame{0, metrics.tmHeight / 2, FWidth, FHeight};
  DrawEdge(DC, &frame, EDGE_ETCHED, BF_RECT);
  const std::wstring text = host::Utf8ToWide(Caption());
  if (text.empty()) return;
  RECT caption{8, 0, FWidth - 8, metrics.tmHeight};
  DrawTextW(DC, text.c_str(), -1, &caption, DT_SINGLELINE | DT_CALCRECT);
  caption.right += 2;  // a blank pixel on each side of the text
  SetBkColor(DC, GetSysColor(COLOR_BTNFACE));
  SetTextColor(DC, GetSysColor(COLOR_WINDOWTEXT));
  SetBkMode(DC, OPAQUE);
  ExtTextOutA(DC, caption.left, caption.top, ETO_OPAQUE, &caption, nullptr, 0, nullptr);
  OffsetRect(&caption, 1, 0);
  DrawTextW(DC, text.c_str(), -1, &caption, DT_SINGLELINE);
}

// --------------------------------------------------------------- TLabel

TLabel::TLabel(TComponent* AOwner) : TWinControl(AOwner) {}

void TLabel::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.ClassName = "STATIC";
  // A publisher's name may hold an ampersand; it is shown as it is.
  Params.Style |= SS_LEFT | SS_NOPREFIX;
  if (PathEllipsis) Params.Style |= SS_PATHELLIPSIS;
}

void TLabel::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  AdjustHeight();
}

void TLabel::WndProc(TMessage& Message) {
  TWinControl::WndProc(Message);
  if (Message.Msg == WM_SETTEXT) AdjustHeight();
}

void TLabel::AdjustHeight() {
  if (PathEllipsis) return;
  std::wstring text = host::Utf8ToWide(Caption());
  if (text.empty()) text = L" ";
  WindowDC screen(nullptr, WindowDC::Client);
  SelectGuard font(screen.Get(), ParentFont());
  RECT rect{0, 0, FWidth, 0};
  DrawTextW(screen.Get(), text.c_str(), -1, &rect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  int height = rect.bottom - rect.top;
  if (height == FHeight) return;
  TWinControl::SetBounds(FLeft, FTop, FWidth, height);
}

// --------------------------------------------------------- TProgressBar

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner) {}

void TProgressBar::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  Refill();
}

void TProgressBar::SetProgress(std::uint32_t Done, std::uint32_t Total) {
  FDone = Done;
  FTotal = Total;
  Refill();
}

void TProgressBar::Refill() {
  // Inside the one-pixel edge.
  const int filled = ProgressFill(FWidth - 2, FDone, FTotal);
  if (filled == FFilled) return;
  FFilled = filled;
  // Paint covers every pixel: nothing to erase first.
  if (FHandle != nullptr) InvalidateRect(FHandle, nullptr, FALSE);
}

void TProgressBar::Paint(HDC DC) {
  RECT rect{0, 0, FWidth, FHeight};
  DrawEdge(DC, &rect, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  RECT done = rect, rest = rect;
  done.right = rest.left = rect.left + FFilled;
  FillRect(DC, &done, GetSysColorBrush(COLOR_HIGHLIGHT));
  FillRect(DC, &rest, GetSysColorBrush(COLOR_WINDOW));
}

// ---------------------------------------------------------------- TEdit

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner) { TabStop = true; }

void TEdit::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.ClassName = "EDIT";
  Params.Style |= ES_AUTOHSCROLL | ES_LEFT;
  Params.ExStyle |= WS_EX_CLIENTEDGE;
}

// --------------------------------------------------------------- TBitBtn

TBitBtn::TBitBtn(TComponent* AOwner) : TWinControl(AOwner) { TabStop = true; }

void TBitBtn::SetKind(TBitBtnKind Value) {
  Kind = Value;
  if (Value == bkOK) {
    ModalResult = mrOk;
    Default = true;
  } else if (Value == bkCancel) {
    ModalResult = mrCancel;
    Cancel = true;
  }
}

void TBitBtn::Click() {
  TForm* form = ParentForm();
  if (Kind == bkClose && !OnClick) {
    if (form != nullptr) form->Close();
    return;
  }
  if (ModalResult != mrNone && form != nullptr) form->ModalResult = ModalResult;
  TWinControl::Click();
}

void TBitBtn::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.ClassName = "BUTTON";
  Params.Style |= BS_OWNERDRAW;
}

void TBitBtn::CNCommand(WORD NotifyCode) {
  if (NotifyCode == BN_CLICKED) Click();
}

void TBitBtn::WndProc(TMessage& Message) {
  // Focus moving between buttons changes which one shows the default frame.
  if (Message.Msg == WM_SETFOCUS || Message.Msg == WM_KILLFOCUS) {
    TWinControl::WndProc(Message);
    if (TForm* form = ParentForm()) {
      std::function<void(TWinControl*)> repaint = [&](TWinControl* parent) {
        for (TControl* child : parent->Controls()) {
          if (auto* button = dynamic_cast<TBitBtn*>(child); button != nullptr && button->HandleAllocated())
            InvalidateRect(button->FHandle, nullptr, FALSE);
          else if (auto* windowed = dynamic_cast<TWinControl*>(child))
            repaint(windowed);
        }
      };
      repaint(form);
    }
    return;
  }
  if (Message.Msg == WM_LBUTTONDBLCLK) Message.Msg = WM_LBUTTONDOWN;  // a quick second click is a click
  TWinControl::WndProc(Message);
}

void TBitBtn::CNDrawItem(const DRAWITEMSTRUCT& Item) {
  HDC dc = Item.hDC;
  RECT rect = Item.rcItem;
  bool pushed = (Item.itemState & ODS_SELECTED) != 0;
  bool focused = (Item.itemState & ODS_FOCUS) != 0;
  bool disabled = (Item.itemState & ODS_DISABLED) != 0;
  HWND focus = GetFocus();
  bool other_button_focused = focus != FHandle && dynamic_cast<TBitBtn*>(FromHandle(focus)) != nullptr;
  if (focused || (Default && !other_button_focused)) {
    FrameRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    InflateRect(&rect, -1, -1);
  }
  DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));

  const std::wstring text = host::Utf8ToWide(Caption());
  SelectGuard font(dc, ParentFont());
  RECT measure{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), -1, &measure, DT_SINGLELINE | DT_CALCRECT);
  int text_width = measure.right, text_height = measure.bottom;
  int glyph = Glyph != nullptr ? Glyph->width : 0;
  int spacing = glyph > 0 && !text.empty() ? 4 : 0;
  int content = glyph + spacing + text_width;
  int x = (Item.rcItem.left + Item.rcItem.right - content) / 2 + (pushed ? 1 : 0);
  int middle = (Item.rcItem.top + Item.rcItem.bottom) / 2 + (pushed ? 1 : 0);
  if (Glyph != nullptr) {
    const PictureArt& art = disabled && DisabledGlyph != nullptr ? *DisabledGlyph : *Glyph;
    DrawPicture(dc, x, middle - art.height / 2, art, disabled && DisabledGlyph == nullptr);
  }
  RECT text_rect{x + glyph + spacing, middle - text_height / 2, x + content, middle - text_height / 2 + text_height};
  SetBkMode(dc, TRANSPARENT);
  if (disabled) {
    OffsetRect(&text_rect, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawTextW(dc, text.c_str(), -1, &text_rect, DT_SINGLELINE);
    OffsetRect(&text_rect, -1, -1);
    SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
  } else {
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  }
  DrawTextW(dc, text.c_str(), -1, &text_rect, DT_SINGLELINE);
  if (focused) {
    RECT focus_rect = Item.rcItem;
    InflateRect(&focus_rect, -4, -4);
    DrawFocusRect(dc, &focus_rect);
  }
}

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
    if (main == nullptr || main->FormStyle != fsMDIForm) throw std::logic_error("An MDI child needs an MDI frame");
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
    if (FClientHandle == nullptr) throw std::runtime_error("Cannot create the MDI client window");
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
  if (FModal || FVisible) throw std::logic_error("Cannot make a visible window modal");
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
    std::vector<TWinControl*> children;
    for (TControl* child : parent->Controls())
      if (auto* windowed = dynamic_cast<TWinControl*>(child); windowed != nullptr && windowed->TabOrder >= 0)
        children.push_back(windowed);
    std::stable_sort(children.begin(), children.end(),
                     [](TWinControl* a, TWinControl* b) { return a->TabOrder < b->TabOrder; });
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
