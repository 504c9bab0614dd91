#include "ui/controls.h"

#include <algorithm>

#include "platform/concat.h"
#include "platform/error.h"
#include "platform/wide_text.h"
#include "ui/application.h"

namespace ui {

namespace {

// The window property that leads from a window back to its control. FromHandle depends on it, so
// it has to be set before messages can reach the control and removed when the window dies.
const char kObjectProperty[] = "SetupUiObject";
const wchar_t kLayerClass[] = L"SetupLayerWindow";

// Ids count up from 100 and are not handed out twice in a run.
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
  if (!RegisterClassExW(&wc)) throw host::Error("Cannot register the window class");
  registered = true;
}

// The halves of the parameter are signed: with the mouse captured, a point left of or above the
// window is negative, so 0xFFFF has to read as -1 and not 65535.
int MouseX(LPARAM l) { return static_cast<short>(LOWORD(l)); }
int MouseY(LPARAM l) { return static_cast<short>(HIWORD(l)); }

// The wheel message is left out because it carries screen coordinates, while the code that uses
// this test expects client coordinates.
bool IsMouseMessage(UINT msg) { return msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && msg != WM_MOUSEWHEEL; }

// The text a handler of the layer gives for WM_GETTEXTLENGTH and WM_GETTEXT.
std::string LayerText(const TWndMethod& Handle) {
  // Asks for the length first, then for the text in a buffer one byte longer for the terminator:
  // "Next" answers 4, gets 5 bytes and is cut back to 4. The clamps keep a negative or
  // inconsistent answer from a handler from giving a bad size.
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
  // The same two steps as LayerText, counted in UTF-16 units and asked of a system procedure.
  LRESULT length = Call(WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(0, length)) + 1, L'\0');
  LRESULT copied = Call(WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(0, std::min<LRESULT>(copied, length))));
  return text;
}

}  // namespace

// The way in from the system: text arrives as UTF-16 and is handed to the layer as UTF-8, and text
// the layer gives goes back as UTF-16. PassToSystem is its mirror image. Other messages pass with
// their parameters unchanged.
LRESULT HandleSystemMessage(UINT Msg, WPARAM WParam, LPARAM LParam, const TWndMethod& Handle) {
  switch (Msg) {
    case WM_SETTEXT: {
      const std::string text =
          LParam != 0 ? host::WideToUtf8(reinterpret_cast<const wchar_t*>(LParam)) : std::string();
      // The pointer is valid just while Handle runs, so a handler that keeps the text has to copy
      // it. A null pointer stays null.
      TMessage message{Msg, WParam, LParam != 0 ? reinterpret_cast<LPARAM>(text.c_str()) : 0, 0};
      Handle(message);
      return message.Result;
    }
    case WM_GETTEXTLENGTH:
      // The system expects a count of UTF-16 units, which a UTF-8 length does not give, so the
      // whole text is fetched and converted.
      return static_cast<LRESULT>(host::Utf8ToWide(LayerText(Handle)).size());
    case WM_GETTEXT: {
      if (WParam == 0 || LParam == 0) return 0;
      const std::wstring text = host::Utf8ToWide(LayerText(Handle));
      std::size_t n = std::min<std::size_t>(text.size(), WParam - 1);
      // A cut must not split a surrogate pair. For a letter and one pair (3 units) in a buffer of
      // 3, n starts at 2, the unit before the cut is a high surrogate, and n drops to 1.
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

// The way out to the system: the layer's UTF-8 text becomes UTF-16 for Call, and what Call gives
// becomes UTF-8 in the message's buffer. The answer is left in Message.Result.
void PassToSystem(TMessage& Message, const TSystemCall& Call) {
  switch (Message.Msg) {
    case WM_SETTEXT: {
      const std::wstring text =
          Message.LParam != 0 ? host::Utf8ToWide(reinterpret_cast<const char*>(Message.LParam)) : std::wstring();
      Message.Result = Call(Message.Msg, Message.WParam, Message.LParam != 0 ? reinterpret_cast<LPARAM>(text.c_str()) : 0);
      return;
    }
    case WM_GETTEXTLENGTH:
      // The length in bytes depends on which characters the text holds, so it is measured on the
      // converted text.
      Message.Result = static_cast<LRESULT>(host::WideToUtf8(SystemText(Call)).size());
      return;
    case WM_GETTEXT: {
      Message.Result = 0;
      if (Message.WParam == 0 || Message.LParam == 0) return;
      const std::string text = host::WideToUtf8(SystemText(Call));
      // The cut moves back to the start of a character. "aé" is 3 bytes; in a buffer of 3, n
      // starts at 2, the byte there is a continuation byte, and n becomes 1, leaving "a".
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

// The window procedure of the layer's own class and, after CreateWnd has put it in place, of
// system controls too. A window not yet tied to a control gets the system's default handling.
LRESULT CALLBACK LayerWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  TWinControl* control = TWinControl::FromHandle(hwnd);
  // A window of the layer's class meets its control here, from the creation parameter, so that the
  // rest of the creation messages already reach the control with FHandle set.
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
  // Some messages come before WM_NCCREATE, when no control is known yet.
  if (control == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  LRESULT result = HandleSystemMessage(msg, wp, lp, [control](TMessage& message) {
    // An exception must not unwind through the system's code that called this procedure. It is
    // shown to the user here, and the message ends with the result it has so far.
    try {
      control->WindowProc(message);
    } catch (...) {
      HandleException();
    }
  });
  // This is the last message a window gets. Clearing the handle keeps the destructors from
  // destroying the window again and lets Handle make a new one.
  if (msg == WM_NCDESTROY) {
    RemovePropA(hwnd, kObjectProperty);
    control->FHandle = nullptr;
  }
  return result;
}

// ------------------------------------------------------------- TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
  // Messages enter through this replaceable function and not through WndProc directly, so code
  // that puts its own function here sees them first.
  WindowProc = [this](TMessage& Message) { WndProc(Message); };
}

TControl::~TControl() {
  // Owned components go while this control is still whole.
  DestroyComponents();
  // The application must not keep a pointer to a control that is going away.
  if (Application != nullptr && Application->FCaptureControl == this) Application->FCaptureControl = nullptr;
  SetParent(nullptr);
}

// Moves the control from the old parent's list to the end of the new one's. The place matters:
// MouseTarget searches from the end, so the control added last is found first where two overlap. A
// null parent just detaches it.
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

// The text is read by messages, so the same call works whether it is held in FText or by a window.
// The buffer has one byte more than the length for the terminator.
std::string TControl::Caption() {
  LRESULT length = Perform(WM_GETTEXTLENGTH, 0, 0);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  LRESULT copied = Perform(WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(0, std::min<LRESULT>(copied, length))));
  return text;
}

void TControl::SetCaption(const std::string& Value) {
  // Sent as a message so that overrides of WndProc notice the change; TLabel fits its height that
  // way.
  Perform(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Value.c_str()));
}

// Runs a message through the control at once, without the system's queue, and so serves windowless
// controls as well.
LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage message{Msg, WParam, LParam, 0};
  WindowProc(message);
  return message.Result;
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

bool TControl::MouseCapture() const { return Application != nullptr && Application->FCaptureControl == this; }

// At most one control is on record as holding the capture. A windowless control has no window to
// capture with, so its parent's window does it and MouseTarget passes the messages on.
void TControl::SetMouseCapture(bool Value) {
  if (Application == nullptr || MouseCapture() == Value) return;
  if (Value) {
    // Recorded before the system call, because changing the capture sends WM_CAPTURECHANGED at
    // once to a window that loses it.
    Application->FCaptureControl = this;
    auto* windowed = dynamic_cast<TWinControl*>(this);
    HWND window = windowed != nullptr ? windowed->Handle() : (FParent != nullptr ? FParent->Handle() : nullptr);
    if (window != nullptr) SetCapture(window);
  } else {
    // Cleared before the release for the same reason: the handler of WM_CAPTURECHANGED then finds
    // nothing left to undo.
    Application->FCaptureControl = nullptr;
    ReleaseCapture();
  }
}

// Climbs to the topmost parent; null if that is not a form, as for a control not yet placed. A
// form without a parent returns itself.
TForm* TControl::ParentForm() {
  TControl* control = this;
  while (control->FParent != nullptr) control = control->FParent;
  return dynamic_cast<TForm*>(control);
}

void TControl::MouseDown(TMouseButton, TShiftState, int, int) {}
void TControl::MouseMove(TShiftState, int, int) {}
void TControl::MouseUp(TMouseButton, TShiftState, int, int) {}

// Turns mouse messages into the virtual mouse methods and clicks. Messages handled here still go
// on to DefaultHandler. The coordinates are relative to the control and mean something for mouse
// messages alone.
void TControl::WndProc(TMessage& Message) {
  int x = MouseX(Message.LParam), y = MouseY(Message.LParam);
  auto shift = static_cast<TShiftState>(Message.WParam);
  switch (Message.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (ControlStyle & csCaptureMouse) SetMouseCapture(true);
      // Remembers that the press began on this control; a release without it is no click.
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
      // The capture is given up before Click, so a handler that opens another form does not run
      // with the mouse still held.
      if (ControlStyle & csCaptureMouse) SetMouseCapture(false);
      if (FClicked) {
        // Reset before the handler runs, so that messages handled inside it do not find an old
        // press.
        FClicked = false;
        // Dragging off the control before letting go cancels the click. With a width of 75, a
        // release at x = 74 clicks and one at x = 75 does not.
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

// The end of the line for a control without a window: FText plays the part of the window's text,
// in UTF-8, and the length is in bytes. Other messages leave the result alone.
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
      // One byte is kept for the terminator: a buffer of 4 takes at most 3 bytes of text.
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
  // Children are detached and not deleted here. The pointer is cleared directly, since their
  // SetParent would erase from the list while this loop walks it.
  for (TControl* child : FControls) child->FParent = nullptr;
  FControls.clear();
  if (FHandle != nullptr) DestroyWindow(FHandle);
}

// Null for a null handle and for a window that carries no control, so callers can pass what
// GetFocus or a message gives them.
TWinControl* TWinControl::FromHandle(HWND Window) {
  if (Window == nullptr) return nullptr;
  return static_cast<TWinControl*>(GetPropA(Window, kObjectProperty));
}

// The window is made on first use, so a call that looks like a query can create windows and throw.
// HandleAllocated is the test without that effect.
HWND TWinControl::Handle() {
  if (FHandle == nullptr) CreateWnd();
  return FHandle;
}

// Translates the fields into creation styles. Subclasses call this first and then add to the
// result or name a system class.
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
  if (window == nullptr) throw host::Error("Cannot create a window: " + host::Decimal(GetLastError()));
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
  // Works on a copy, because creating a child runs code that may change the list. This parent's
  // window exists by now, so each child finds it ready.
  for (TControl* child : std::vector<TControl*>(FControls))
    if (auto* windowed = dynamic_cast<TWinControl*>(child)) windowed->Handle();
}

HFONT TWinControl::ParentFont() {
  TForm* form = ParentForm();
  // Without a form at the top there is still a font to draw and measure with: the system's stock
  // one.
  return form != nullptr ? form->Font().Handle() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // The fields are set first, so they hold the bounds even without a window, and CreateParams uses
  // them later.
  if (FHandle != nullptr) SetWindowPos(FHandle, nullptr, ALeft, ATop, AWidth, AHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWinControl::SetVisible(bool Value) {
  TControl::SetVisible(Value);
  // Shows the window without activating it, so that making a control visible does not pull the
  // focus.
  if (FHandle != nullptr) ShowWindow(FHandle, Value ? SW_SHOWNA : SW_HIDE);
}

void TWinControl::SetEnabled(bool Value) {
  TControl::SetEnabled(Value);
  if (FHandle != nullptr) EnableWindow(FHandle, Value);
}

// If the new parent already has a window, the child's is moved under it or created now. Otherwise
// it waits for the parent's CreateChildren.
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
  // The form is told first, so that it returns the focus to this control when it is next
  // activated.
  if (TForm* form = ParentForm(); form != nullptr && form != this) form->SetActiveControl(this);
  ::SetFocus(Handle());
}

bool TWinControl::Focused() { return FHandle != nullptr && GetFocus() == FHandle; }

// Finds the windowless child a mouse message is for; null means this window handles it itself.
// While a control has the capture the position does not count: its parent passes it the message
// and other windows keep theirs.
TControl* TWinControl::MouseTarget(TMessage& Message) {
  TControl* captured = Application != nullptr ? Application->FCaptureControl : nullptr;
  if (captured != nullptr) return captured->Parent() == this ? captured : nullptr;
  int x = MouseX(Message.LParam), y = MouseY(Message.LParam);
  // Searched from the end, so the control added last wins. Children with windows are passed over,
  // as the system sends them their messages directly.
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
      // Moves the point into the child's coordinates: for a child at (10, 20), a click at (15, 22)
      // arrives as (5, 2).
      int x = MouseX(Message.LParam) - target->Left(), y = MouseY(Message.LParam) - target->Top();
      Message.Result = target->Perform(Message.Msg, Message.WParam, MAKELPARAM(x, y));
      return;
    }
  }
  switch (Message.Msg) {
    // System controls report to their parent, so the parent hands the notice back to the control
    // it came from. Commands from menus carry no window and go on as usual.
    case WM_COMMAND:
      if (Message.LParam != 0) {
        TWinControl* child = FromHandle(reinterpret_cast<HWND>(Message.LParam));
        if (child != nullptr && child != this) {
          child->CNCommand(HIWORD(Message.WParam));
          return;
        }
      }
      break;
    // An owner-drawn control asks its parent to draw it; this sends the request back to the
    // control, and TRUE says it was drawn.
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
      // Just windows of the layer's own class have this default procedure. System controls paint
      // themselves and must get the message untouched.
      if (FDefWndProc == DefWindowProcW) {
        PaintDC dc(FHandle);
        Paint(dc.Get());
        return;
      }
      break;
    case WM_SETFOCUS:
      // Sets the field directly: the focus is already here, and SetActiveControl would ask for it
      // again.
      if (TForm* form = ParentForm(); form != nullptr && form != this) form->FActiveControl = this;
      break;
    // Another window has taken the capture, so the record of a windowless child holding it through
    // this window is dropped; otherwise the mouse would still be sent to that child.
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

// With a window, the message goes to the procedure kept in FDefWndProc, and the window keeps the
// text.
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

// A control that needs a key such as Enter or Escape for itself returns true here; DialogKey then
// leaves the key to it.
bool TWinControl::WantsKey(WPARAM) { return false; }

void TWinControl::CNCommand(WORD) {}
void TWinControl::CNDrawItem(const DRAWITEMSTRUCT&) {}
void TWinControl::Paint(HDC) {}

}  // namespace ui
