#include "caption/vexaCap.h"

#include <array>
#include <cstring>
#include <utility>

#include "platform/error.h"
#include "platform/wide_text.h"
#include "ui/application.h"
#include "ui/handles.h"

namespace {

// The mouse hook of the minimised window's menu; one for the program.
HHOOK HookHandle = nullptr;
bool HookDblClick = false;

static_assert(sizeof(WINDOWPLACEMENT) == 44, "the placement record is 44 bytes");

std::uint32_t Low32(WPARAM Value) { return static_cast<std::uint32_t>(Value); }

// The window procedures that TWndProcInstance lends out, one per slot. A
// slot is in use from Hook until the procedure is no longer called: given
// back from the top of the chain or spliced out of it, or its window gone.
constexpr std::size_t kProcedureCount = 32;

// Windows calls a bare function without an object pointer, so the function's index is what leads
// to the caption. Used with a null Caption marks a released slot that another procedure still
// calls.
struct TProcedureSlot {
  bool Used = false;
  TVexaCaption* Caption = nullptr;  // null: hands every message straight on
  HWND Window = nullptr;
  WNDPROC Previous = nullptr;
  bool WindowGone = false;  // WM_NCDESTROY has passed
};

TProcedureSlot ProcedureSlots[kProcedureCount];

LRESULT SlotWindowProc(std::size_t Index, HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  TProcedureSlot& slot = ProcedureSlots[Index];
  LRESULT result = 0;
  if (TVexaCaption* caption = slot.Caption) {
    result = ui::HandleSystemMessage(Msg, WParam, LParam, [caption](ui::TMessage& message) {
      try {
        caption->CaptionWndProc(message);
      } catch (...) {
        // The exception stops here: it must not unwind through the system code that called this
        // procedure.
        ui::HandleException();
      }
    });
  } else if (slot.Previous != nullptr) {
    result = CallWindowProcW(slot.Previous, Window, Msg, WParam, LParam);
  } else {
    result = DefWindowProcW(Window, Msg, WParam, LParam);
  }
  // The last message of the window: nothing calls this procedure again.
  if (Msg == WM_NCDESTROY && slot.Used && slot.Window == Window) {
    // The slot is read again after the call because the message may have released it. While a
    // caption is attached, its TWndProcInstance still holds the index, so the slot is only marked
    // and Release frees it; without one, nobody else would.
    if (slot.Caption != nullptr)
      slot.WindowGone = true;
    else
      slot = TProcedureSlot{};
  }
  return result;
}

// Each index makes a separate function with its own address, which SlotOf can later recognise in a
// window or in another slot's Previous.
template <std::size_t Index>
LRESULT CALLBACK SlotProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  return SlotWindowProc(Index, Window, Msg, WParam, LParam);
}

template <std::size_t... Index>
constexpr std::array<WNDPROC, sizeof...(Index)> MakeProcedures(std::index_sequence<Index...>) {
  return {{&SlotProc<Index>...}};
}

constexpr std::array<WNDPROC, kProcedureCount> Procedures = MakeProcedures(std::make_index_sequence<kProcedureCount>());

// The slot whose procedure this is; -1 for any other procedure.
int SlotOf(WNDPROC Procedure) {
  for (std::size_t i = 0; i < kProcedureCount; ++i)
    if (Procedures[i] == Procedure && ProcedureSlots[i].Used) return static_cast<int>(i);
  return -1;
}

WNDPROC WindowProcedure(HWND Window) { return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(Window, GWLP_WNDPROC)); }

LRESULT CALLBACK MouseHookProc(int Code, WPARAM WParam, LPARAM LParam) {
  // Only notes the double click: the menu is still open at this moment, and IconicClick restores
  // the window once it has closed.
  if (WParam == WM_LBUTTONDBLCLK) HookDblClick = true;
  return CallNextHookEx(HookHandle, Code, WParam, LParam);
}

}  // namespace

// ------------------------------------------------- TVexaCaptionSystemButton

TVexaCaptionSystemButton::TVexaCaptionSystemButton(setup::TComponent* AOwner)
    : ui::TGraphicControl(AOwner), FOwnerForm(nullptr) {
  if (auto* caption = dynamic_cast<TVexaCaption*>(AOwner)) FOwnerForm = dynamic_cast<ui::TForm*>(caption->Owner());
  ControlStyle = ui::csCaptureMouse | ui::csDoubleClicks;
  SetVisible(false);
  // The control itself takes up no room in the form; the button lies in the title bar, at
  // FButtonLeft and FButtonTop, and gets its mouse messages from WMNCMouseMessage.
  SetBounds(0, 0, 0, 0);
  OnClick = [this](setup::TComponent* Sender) { ButtonClick(Sender); };
}

HWND TVexaCaptionSystemButton::OwnerWindow() const {
  return FOwnerForm != nullptr && FOwnerForm->HandleAllocated() ? FOwnerForm->Handle() : nullptr;
}

void TVexaCaptionSystemButton::SetKind(std::uint8_t Value) {
  if (Value == FKind) return;
  FKind = Value;
  Paint();
}

caption::Rect TVexaCaptionSystemButton::HitRect() const {
  return caption::ButtonHitRect(FKind, FButtonLeft, FButtonTop, FButtonWidth, FButtonHeight);
}

// Coordinates are relative to the window, which fits both callers: Paint passes the DC of the
// whole window, and PaintCaption a bitmap with the same origin. A minimised window shows the
// restore sign on its minimise button, a maximised one on its maximise button.
void TVexaCaptionSystemButton::DrawButton(HDC DC) {
  HWND window = OwnerWindow();
  UINT state = DFCS_CAPTIONCLOSE;
  switch (FKind) {
    case caption::bkMinimize: state = window != nullptr && IsIconic(window) ? DFCS_CAPTIONRESTORE : DFCS_CAPTIONMIN; break;
    case caption::bkMaximize: state = window != nullptr && IsZoomed(window) ? DFCS_CAPTIONRESTORE : DFCS_CAPTIONMAX; break;
    case caption::bkHelp: state = DFCS_CAPTIONHELP; break;
    default: state = DFCS_CAPTIONCLOSE; break;
  }
  if (FPushed) state |= DFCS_PUSHED;
  if (!Enabled()) state |= DFCS_INACTIVE;
  RECT rect{FButtonLeft, FButtonTop, FButtonLeft + FButtonWidth, FButtonTop + FButtonHeight};
  DrawFrameControl(DC, &rect, DFC_CAPTION, state);
}

void TVexaCaptionSystemButton::Paint() {
  HWND window = OwnerWindow();
  if (window == nullptr) return;
  ui::WindowDC dc(window, ui::WindowDC::Whole);
  if (dc) DrawButton(dc.Get());
}

caption::Point TVexaCaptionSystemButton::PointerInWindow() const {
  POINT cursor{};
  GetCursorPos(&cursor);
  RECT window{};
  if (HWND owner = OwnerWindow()) GetWindowRect(owner, &window);
  return {cursor.x - window.left, cursor.y - window.top};
}

// FTracking lasts from press to release, while FPushed follows the pointer: dragging off the
// button raises it and coming back presses it again. Only a release inside HitRect clicks.
void TVexaCaptionSystemButton::MouseDown(ui::TMouseButton Button, ui::TShiftState, int, int) {
  if (Button != ui::mbLeft || !Enabled()) return;
  FPushed = true;
  FTracking = true;
  Paint();
}

void TVexaCaptionSystemButton::MouseMove(ui::TShiftState, int, int) {
  if (!FTracking) return;
  bool inside = caption::PtInRect(HitRect(), PointerInWindow());
  if (inside == FPushed) return;
  FPushed = inside;
  Paint();
}

void TVexaCaptionSystemButton::MouseUp(ui::TMouseButton Button, ui::TShiftState, int, int) {
  if (!FTracking || Button != ui::mbLeft) return;
  caption::Point pointer = PointerInWindow();
  // Both flags are cleared and the button redrawn before Click, because the command may close or
  // minimise the window before it returns.
  FPushed = false;
  FTracking = false;
  Paint();
  if (caption::PtInRect(HitRect(), pointer)) Click();
}

void TVexaCaptionSystemButton::ButtonClick(setup::TComponent*) {
  HWND window = OwnerWindow();
  if (window == nullptr) return;
  POINT cursor{};
  GetCursorPos(&cursor);
  auto lparam = static_cast<LPARAM>(caption::PackPoint(cursor.x, cursor.y));
  WPARAM command = SC_CLOSE;
  bool place_after = false;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  switch (FKind) {
    case caption::bkMinimize: command = IsIconic(window) ? SC_RESTORE : SC_MINIMIZE; break;
    case caption::bkMaximize:
      if (IsZoomed(window)) {
        command = SC_RESTORE;
      } else {
        command = SC_MAXIMIZE;
        if (IsIconic(window)) {
          // A minimised window keeps its placement, shown without activation.
          GetWindowPlacement(window, &placement);
          place_after = true;
        }
      }
      break;
    case caption::bkHelp: command = SC_CONTEXTHELP; break;
    default: command = SC_CLOSE; break;
  }
  SendMessageA(window, WM_SYSCOMMAND, command, lparam);
  // The placement was read while minimised, so its showCmd is SW_SHOWMINIMIZED; put back unchanged
  // it would minimise the window again.
  if (place_after) {
    placement.showCmd = SW_SHOWNA;
    SetWindowPlacement(window, &placement);
  }
}

// ------------------------------------------------------- TWndProcInstance

void TWndProcInstance::Hook(HWND Window, TVexaCaption* Caption) {
  Release();
  std::size_t free = 0;
  while (free < kProcedureCount && ProcedureSlots[free].Used) ++free;
  if (free == kProcedureCount) throw host::Error("Too many caption components at once");
  ProcedureSlots[free] = TProcedureSlot{true, Caption, Window, WindowProcedure(Window), false};
  FSlot = static_cast<int>(free);
  SetWindowLongPtrW(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Procedures[free]));
}

void TWndProcInstance::Release() {
  if (FSlot < 0) return;
  std::size_t index = static_cast<std::size_t>(std::exchange(FSlot, -1));
  TProcedureSlot& slot = ProcedureSlots[index];
  WNDPROC mine = Procedures[index];
  // IsWindow alone is not enough: the system may reuse a handle for a new window, so WindowGone
  // records that the hooked one has ended.
  if (slot.WindowGone || !IsWindow(slot.Window)) {
    slot = TProcedureSlot{};
    return;
  }
  WNDPROC top = WindowProcedure(slot.Window);
  if (top == mine) {
    SetWindowLongPtrW(slot.Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(slot.Previous));
    slot = TProcedureSlot{};
    return;
  }
  // Walk down the captions hooked over this one; the one right above it
  // takes over what this one replaced.
  int above = SlotOf(top);
  // If caption B was hooked over caption A, B's Previous is A's procedure; releasing A gives B
  // what A had replaced, and B stays on top. The step limit ends the loop even if the procedures
  // form a ring.
  for (std::size_t steps = 0; above >= 0 && steps < kProcedureCount; ++steps) {
    TProcedureSlot& upper = ProcedureSlots[above];
    if (upper.Previous == mine) {
      upper.Previous = slot.Previous;
      slot = TProcedureSlot{};
      return;
    }
    // SlotOf gives -1 at the first procedure that is not from this table, and the walk ends. The
    // slot then stays in use without a caption, forwarding to Previous until WM_NCDESTROY frees
    // it.
    above = SlotOf(upper.Previous);
  }
  // A procedure of another kind holds this one and goes on calling it.
  slot.Caption = nullptr;
}

WNDPROC TWndProcInstance::Previous() const {
  return FSlot >= 0 ? ProcedureSlots[static_cast<std::size_t>(FSlot)].Previous : nullptr;
}

// ---------------------------------------------------- TFormWindowProcHook

void TFormWindowProcHook::TCall::operator()(ui::TMessage& Message) const {
  // The link is shared by all copies of this call, so clearing Caption once switches them all to
  // plain forwarding, even a copy that some other hook has saved.
  if (Link->Caption != nullptr)
    Link->Caption->FormWindowProc(Message);
  else
    Link->Previous(Message);
}

void TFormWindowProcHook::Hook(ui::TForm& Form, TVexaCaption* Caption) {
  Release();
  // The link must take the old WindowProc before the next line replaces it, or the call would
  // forward to itself.
  auto link = std::make_shared<TLink>(TLink{Caption, Form.WindowProc});
  Form.WindowProc = TCall{link};
  FForm = &Form;
  FLink = std::move(link);
}

void TFormWindowProcHook::Release() {
  if (!FLink) return;
  std::shared_ptr<TLink> link = std::move(FLink);
  // The form's WindowProc and below it each caption's previous one, down to
  // this caption's own call or to a WindowProc of another kind.
  ui::TWndMethod* at = &FForm->WindowProc;
  for (const TCall* call = at->target<TCall>(); call != nullptr; call = at->target<TCall>()) {
    if (call->Link == link) {
      // Previous is copied, not moved out of the link, so a call that is still running or was
      // copied elsewhere can go on forwarding. The assignment destroys the TCall stored in *at,
      // and the local link keeps the TLink alive through it.
      ui::TWndMethod previous = link->Previous;
      *at = std::move(previous);
      link->Caption = nullptr;
      return;
    }
    at = &call->Link->Previous;
  }
  link->Caption = nullptr;
}

void TFormWindowProcHook::CallPrevious(ui::TMessage& Message) {
  if (FLink && FLink->Previous) FLink->Previous(Message);
}

// ------------------------------------------------------------ TVexaCaption

TVexaCaption::TVexaCaption(setup::TComponent* AOwner) : setup::TComponent(AOwner) {
  FForm = dynamic_cast<ui::TForm*>(AOwner);
  if (FForm == nullptr) throw host::Error("The VexaCaption's owner must be a Form!");
  FFormBorderIcons = static_cast<std::uint8_t>(FForm->BorderIcons);
  FWindowHandle = FForm->Handle();

  FCloseButton = &Own<TVexaCaptionSystemButton>();
  FCloseButton->SetParent(FForm);
  FMinimizeButton = &Own<TVexaCaptionSystemButton>();
  FMinimizeButton->SetKind(caption::bkMinimize);
  FMinimizeButton->SetParent(FForm);
  FMaximizeButton = &Own<TVexaCaptionSystemButton>();
  FMaximizeButton->SetKind(caption::bkMaximize);
  FMaximizeButton->SetParent(FForm);
  FHelpButton = &Own<TVexaCaptionSystemButton>();
  FHelpButton->SetKind(caption::bkHelp);
  FHelpButton->SetParent(FForm);

  // From here on a failure leaves nothing attached: FWndProcInstance
  // unhooks as it goes, the guard below puts the style back, and the
  // buttons go with the component.
  HookWindow();

  FCaptionText = FForm->Caption();
  FCaptionFont = std::make_unique<ui::TFont>();
  FApplicationNameFont = std::make_unique<ui::TFont>();
  FCaptionFont->Assign(FForm->Font());
  FCaptionFont->SetStyle(0);
  FApplicationNameFont->Assign(FForm->Font());
  FApplicationNameFont->SetStyle(ui::fsBold);

  FSavedStyle = GetWindowLongPtrA(FWindowHandle, GWL_STYLE);
  if (!IsDesigning()) SetWindowLongPtrA(FWindowHandle, GWL_STYLE, FSavedStyle & ~static_cast<LONG_PTR>(WS_SYSMENU));
  ui::UndoOnFailure style_back([this] { SetWindowLongPtrA(FWindowHandle, GWL_STYLE, FSavedStyle); });

  UpdateLayout();
  PaintCaption(IsFormActive());

  FFormHook.Hook(*FForm, this);
  FMenuPending = false;
  FClickTime = 0;
}

TVexaCaption::~TVexaCaption() {
  // Both hooks go first: SetWindowPos sends messages at once, and they must no longer reach a
  // caption whose fonts are gone.
  UnhookWindow();
  FFormHook.Release();
  SetWindowLongPtrA(FWindowHandle, GWL_STYLE, FSavedStyle);
  FApplicationNameFont.reset();
  FCaptionFont.reset();
  SetWindowPos(FWindowHandle, nullptr, 0, 0, 0, 0,
               SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
}

void TVexaCaption::HookWindow() { FWndProcInstance.Hook(FWindowHandle, this); }

void TVexaCaption::UnhookWindow() { FWndProcInstance.Release(); }

void TVexaCaption::CallOldWndProc(ui::TMessage& Message) {
  WNDPROC previous = FWndProcInstance.Previous();
  ui::PassToSystem(Message, [&](UINT Msg, WPARAM WParam, LPARAM LParam) {
    return previous != nullptr ? CallWindowProcW(previous, FWindowHandle, Msg, WParam, LParam)
                               : DefWindowProcW(FWindowHandle, Msg, WParam, LParam);
  });
}

void TVexaCaption::Loaded() {
  setup::TComponent::Loaded();
  if (FForm->FormStyle != ui::fsMDIChild || ui::Application == nullptr) return;
  int count = 0;
  ui::TForm* frame = nullptr;
  for (ui::TForm* form : ui::Application->Forms()) {
    if (form->FormStyle == ui::fsMDIForm) {
      frame = form;
      ++count;
    }
    if (form->FormStyle == ui::fsMDIChild && form->WindowState() == ui::wsMaximized) ++count;
  }
  // With a single MDI frame, a count of 2 means the frame plus one maximised child; the frame's
  // title bar is then repainted too. Both messages are posted, so painting waits for the message
  // loop.
  if (count >= 2 && frame != nullptr) PostMessageA(frame->Handle(), WM_NCPAINT, 0, 0);
  PostMessageA(FWindowHandle, WM_NCPAINT, 0, 0);
}

void TVexaCaption::FormWindowProc(ui::TMessage& Message) {
  if (FForm->FormStyle == ui::fsMDIForm) {
    // An MDI frame's caption text stays with the system.
    FFormHook.CallPrevious(Message);
    if (Message.Msg == WM_SETTEXT) RedrawFrame();
    return;
  }
  // These three are answered from FCaptionText and do not reach the form's earlier WindowProc.
  // Setting, reading and measuring the text must stay together, or their answers would disagree.
  if (Message.Msg == WM_SETTEXT || Message.Msg == WM_GETTEXT || Message.Msg == WM_GETTEXTLENGTH)
    CaptionWndProc(Message);
  else
    FFormHook.CallPrevious(Message);
}

void TVexaCaption::CaptionWndProc(ui::TMessage& Message) {
  UINT msg = Message.Msg;
  switch (msg) {
    case WM_DESTROY: WMDestroy(Message); return;
    case WM_ACTIVATE: WMActivate(Message); return;
    case WM_SETTEXT:
      FCaptionText = Message.LParam != 0 ? reinterpret_cast<const char*>(Message.LParam) : "";
      RedrawFrame();
      Message.Result = 1;
      return;
    case WM_GETTEXT: {
      std::uint32_t size = Low32(Message.WParam);
      if (size == 0 || Message.LParam == 0) {
        Message.Result = 0;
        return;
      }
      // size counts the terminator. For the bytes 61 C3 A9 and size 3, n starts at 2; byte 2 (A9)
      // continues a character, so n drops to 1 and only the first letter is copied. A size of 4
      // takes all three bytes.
      std::size_t n = std::min<std::size_t>(FCaptionText.size(), size - 1);
      // The text is UTF-8: a cut never splits a character.
      while (n > 0 && n < FCaptionText.size() && (static_cast<unsigned char>(FCaptionText[n]) & 0xC0) == 0x80) --n;
      auto* buffer = reinterpret_cast<char*>(Message.LParam);
      std::memcpy(buffer, FCaptionText.data(), n);
      buffer[n] = '\0';
      Message.Result = static_cast<LRESULT>(n);
      return;
    }
    case WM_GETTEXTLENGTH: Message.Result = static_cast<LRESULT>(FCaptionText.size()); return;
    case WM_NCPAINT: WMNCPaint(Message); return;
    case WM_NCACTIVATE: WMNCActivate(Message); return;
    case WM_COMMAND: WMCommand(Message); return;
    case WM_SYSCOMMAND: WMSysCommand(Message); return;
    case WM_MOUSEMOVE: WMMouseMove(Message); return;
    case WM_LBUTTONUP: WMLButtonUp(Message); return;
    case WM_RBUTTONUP:
      FMenuPending = false;
      CallOldWndProc(Message);
      return;
    default:
      if (msg >= WM_NCMOUSEMOVE && msg <= WM_NCMBUTTONDBLCLK) {
        WMNCMouseMessage(Message);
        return;
      }
      CallOldWndProc(Message);
      return;
  }
}

void TVexaCaption::WMSysCommand(ui::TMessage& Message) {
  std::uint32_t command = Low32(Message.WParam);
  // An MDI child has WS_SYSMENU back while it is maximised, because the system then shows its menu
  // and buttons in the frame's menu bar. The style must return before the command runs. A
  // minimised child may come back maximised, so Restore prepares for that too, and the last line
  // strips the style if it came back normal.
  if (command == SC_MAXIMIZE && IsMDIChild()) RestoreWindowStyle();
  if (command == SC_RESTORE && IsMDIChild() && IsIconic(FWindowHandle)) RestoreWindowStyle();
  bool strip_after = command == SC_MINIMIZE && IsZoomed(FWindowHandle) && IsMDIChild();
  CallOldWndProc(Message);
  if (strip_after) StripSysMenuStyle();
  if (command == SC_RESTORE && IsMDIChild() && !IsZoomed(FWindowHandle)) StripSysMenuStyle();
}

// The placement is read before and written after the style change, so that position and state
// survive it. Both callers build the style from FSavedStyle, not from the window's current one.
void TVexaCaption::ApplyStyle(LONG_PTR Style) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(FWindowHandle, &placement);
  if (!IsDesigning()) SetWindowLongPtrA(FWindowHandle, GWL_STYLE, Style);
  SetWindowPlacement(FWindowHandle, &placement);
}

void TVexaCaption::RestoreWindowStyle() { ApplyStyle(FSavedStyle); }

void TVexaCaption::StripSysMenuStyle() { ApplyStyle(FSavedStyle & ~static_cast<LONG_PTR>(WS_SYSMENU)); }

void TVexaCaption::WMNCPaint(ui::TMessage& Message) {
  PaintCaption(IsFormActive());
  ui::WindowDC dc(FWindowHandle, ui::WindowDC::Whole);
  RECT window{};
  GetWindowRect(FWindowHandle, &window);
  ui::RegionHandle region(CreateRectRgnIndirect(&window));
  if (dc && region) {
    // The region of WM_NCPAINT may be the value 1, meaning the whole window, which is no region
    // handle; SelectClipRgn then fails and the window's rectangle serves instead.
    if (SelectClipRgn(dc.Get(), reinterpret_cast<HRGN>(Message.WParam)) == ERROR)
      SelectClipRgn(dc.Get(), region.Get());
    // The region is in screen coordinates, FCaptionRect relative to the window, hence the shift
    // there and back. With the window at (100, 50), a caption {4, 4, 196, 22} is cut out at screen
    // {104, 54, 296, 72}, so the system paints only the rest of the frame.
    OffsetClipRgn(dc.Get(), -window.left, -window.top);
    ExcludeClipRect(dc.Get(), FCaptionRect.Left, FCaptionRect.Top, FCaptionRect.Right, FCaptionRect.Bottom);
    OffsetClipRgn(dc.Get(), window.left, window.top);
    GetClipRgn(dc.Get(), region.Get());
    Message.WParam = reinterpret_cast<WPARAM>(region.Get());
  }
  CallOldWndProc(Message);
}

void TVexaCaption::WMNCActivate(ui::TMessage& Message) {
  bool active = Message.WParam != 0;
  // The system paints its own title bar on activation, so PaintCaption must come after it. On
  // deactivation it is not called at all; the result 1 still lets the deactivation proceed.
  if (active) CallOldWndProc(Message);
  PaintCaption(active);
  Message.Result = 1;
}

void TVexaCaption::WMActivate(ui::TMessage& Message) {
  PaintCaption(LOWORD(Message.WParam) != WA_INACTIVE);
  CallOldWndProc(Message);
}

void TVexaCaption::WMDestroy(ui::TMessage& Message) {
  // The pointers are cleared because messages still follow WM_DESTROY; the layout, painting, menu
  // and mouse code skip a null button.
  for (TVexaCaptionSystemButton** button : {&FCloseButton, &FMinimizeButton, &FMaximizeButton, &FHelpButton}) {
    DestroyComponent(*button);
    *button = nullptr;
  }
  CallOldWndProc(Message);
}

void TVexaCaption::RedrawFrame() {
  // Position, size and order stay untouched; SWP_FRAMECHANGED makes the system recompute and
  // repaint the frame, which leads to WMNCPaint.
  SetWindowPos(FWindowHandle, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
}

void TVexaCaption::SetColor(ui::TColor& Field, ui::TColor Value) {
  if (Field == Value) return;
  Field = Value;
  RedrawFrame();
}

void TVexaCaption::SetApplicationName(const std::string& Value) {
  if (FApplicationName == Value) return;
  FApplicationName = Value;
  RedrawFrame();
}

void TVexaCaption::SetApplicationNameFont(const ui::TFont& Value) {
  FApplicationNameFont->Assign(Value);
  RedrawFrame();
}

void TVexaCaption::SetCaptionFont(const ui::TFont& Value) {
  FCaptionFont->Assign(Value);
  RedrawFrame();
}

void TVexaCaption::SetNumColors(std::int32_t Value) {
  if (FNumColors == Value) return;
  FNumColors = Value;
  RedrawFrame();
}

void TVexaCaption::SetAutoSize(bool Value) {
  if (FAutoSize == Value) return;
  FAutoSize = Value;
  RedrawFrame();
}

// ----------------------------------------------------------------- layout

void TVexaCaption::UpdateLayout() {
  RECT window{};
  GetWindowRect(FWindowHandle, &window);
  caption::LayoutInput in;
  // The order must match the fields of Metrics, as the values are assigned by position.
  in.metrics = {GetSystemMetrics(SM_CYCAPTION), GetSystemMetrics(SM_CXDLGFRAME), GetSystemMetrics(SM_CYDLGFRAME),
                GetSystemMetrics(SM_CXSIZE),    GetSystemMetrics(SM_CYSIZE),     GetSystemMetrics(SM_CXFRAME),
                GetSystemMetrics(SM_CYFRAME),   GetSystemMetrics(SM_CYSMCAPTION), GetSystemMetrics(SM_CXSMSIZE)};
  in.windowWidth = window.right - window.left;
  in.iconic = IsIconic(FWindowHandle) != 0;
  in.borderStyle = static_cast<std::uint8_t>(FForm->BorderStyle);
  in.designing = IsDesigning();
  in.formBorderIcons = FFormBorderIcons;
  caption::Layout layout = caption::ComputeLayout(in);

  FCaptionRect = layout.caption;
  FIconRect = layout.icon;
  FButtonsRect = layout.buttons;
  FTextRect = layout.text;
  FBorderStyle = layout.borderStyle;
  FBorderIcons = layout.borderIcons;
  FFrameCX = layout.frameCX;
  FFrameCY = layout.frameCY;
  FCaptionHeight = layout.captionHeight;

  auto apply = [](TVexaCaptionSystemButton* button, const caption::ButtonPlacement& placement) {
    if (button == nullptr) return;
    if (placement.placed) {
      button->SetButtonLeft(placement.left);
      button->SetButtonTop(placement.top);
      button->SetButtonWidth(placement.width);
      button->SetButtonHeight(placement.height);
    }
    if (placement.visibility == caption::ButtonPlacement::Show) button->SetVisible(true);
    if (placement.visibility == caption::ButtonPlacement::Hide) button->SetVisible(false);
    if (placement.disable) button->SetEnabled(false);
  };
  apply(FCloseButton, layout.close);
  apply(FMaximizeButton, layout.maximize);
  apply(FMinimizeButton, layout.minimize);
  apply(FHelpButton, layout.help);
}

// --------------------------------------------------------------- painting

bool TVexaCaption::IsFormActive() {
  HWND active = GetActiveWindow();
  bool result = active == FWindowHandle;
  ui::TForm* main = ui::Application != nullptr ? ui::Application->MainForm() : nullptr;
  // GetActiveWindow does not name an MDI child; the child counts as active when it is the main
  // form's active child and the main form is the active window.
  if (FForm->FormStyle == ui::fsMDIChild && main != nullptr && main->ActiveMDIChild() == FForm &&
      main->HandleAllocated() && active == main->Handle())
    result = true;
  return result;
}

void TVexaCaption::PaintCaption(bool Active) {
  UpdateLayout();
  ui::WindowDC window(FWindowHandle, ui::WindowDC::Whole);
  if (!window) return;
  ui::MemoryDC memory(CreateCompatibleDC(window.Get()));
  if (!memory) return;
  // The bitmap starts at the window's origin, so the drawing code can use window coordinates
  // unchanged: for {4, 4, 196, 22} it is 196 by 22, and BitBlt copies 192 by 18 from (4, 4).
  // Copying the finished picture in one step avoids flicker.
  ui::BitmapHandle bitmap(CreateCompatibleBitmap(window.Get(), FCaptionRect.Right, FCaptionRect.Bottom));
  if (!bitmap) return;
  // Declared after the bitmap and so destroyed before it: GDI does not delete a bitmap that is
  // still selected.
  ui::SelectGuard selected(memory.Get(), bitmap.Get());
  PaintGradient(memory.Get(), Active);
  PaintIcon(memory.Get());
  PaintTexts(memory.Get(), Active);
  for (TVexaCaptionSystemButton* button : {FCloseButton, FMaximizeButton, FMinimizeButton, FHelpButton})
    if (button != nullptr && button->Visible()) button->DrawButton(memory.Get());
  BitBlt(window.Get(), FCaptionRect.Left, FCaptionRect.Top, FCaptionRect.Right - FCaptionRect.Left,
         FCaptionRect.Bottom - FCaptionRect.Top, memory.Get(), FCaptionRect.Left, FCaptionRect.Top, SRCCOPY);
}

void TVexaCaption::PaintGradient(HDC DC, bool Active) {
  ui::TColor begin = Active ? FActiveBeginColor : FInactiveBeginColor;
  ui::TColor end = Active ? FActiveEndColor : FInactiveEndColor;
  caption::Gradient gradient{FCaptionRect, ui::ColorToRGB(begin), ui::ColorToRGB(end), FNumColors};
  // One band at a time, and only those that cover a pixel: NumColors may be
  // far larger than the caption is wide.
  caption::ForEachVisibleBand(gradient, [&](const caption::Band& band) {
    ui::BrushHandle brush(CreateSolidBrush(band.rgb));
    ui::SelectGuard selected(DC, brush.Get());
    PatBlt(DC, band.x0, FCaptionRect.Top, band.x1 - band.x0, FCaptionRect.Bottom - FCaptionRect.Top, PATCOPY);
  });
}

void TVexaCaption::PaintIcon(HDC DC) {
  int width = FIconRect.Right - FIconRect.Left - 2, height = FIconRect.Bottom - FIconRect.Top - 2;
  if (width <= 0 || height <= 0) return;
  HICON icon = FForm->Icon();
  if (icon == nullptr && ui::Application != nullptr) icon = ui::Application->Icon();
  // The system's shared icon: never destroyed, so held by no owner.
  if (icon == nullptr) icon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
  ui::IconHandle copy(static_cast<HICON>(CopyImage(icon, IMAGE_ICON, width, height, LR_COPYFROMRESOURCE)));
  if (copy) DrawIconEx(DC, FIconRect.Left + 2, FIconRect.Top + 1, copy.Get(), 0, 0, 0, nullptr, DI_NORMAL);
}

void TVexaCaption::PaintTexts(HDC DC, bool Active) {
  ui::TColor colour = Active ? FActiveFontColor : FInactiveFontColor;
  COLORREF previous_colour = SetTextColor(DC, ui::ColorToRGB(colour));
  int previous_mode = SetBkMode(DC, TRANSPARENT);
  ui::TFont font;
  RECT rect{FTextRect.Left, FTextRect.Top, FTextRect.Right, FTextRect.Bottom};
  // Starts with no width; DT_CALCRECT widens it to the application name. Without a name its right
  // edge stays at FTextRect.Left, and the caption text begins there.
  RECT measure{FTextRect.Left, FTextRect.Top, FTextRect.Left, FTextRect.Bottom};
  auto prepare = [&](const ui::TFont& source) {
    font.Assign(source);
    // A negative height asks for character height rather than cell height: a text area 14 high
    // gives -9.
    if (FAutoSize) font.SetHeight(-((rect.bottom - rect.top) - 5));
    font.SetColor(colour);
  };
  try {
    if (!FApplicationName.empty()) {
      prepare(*FApplicationNameFont);
      ui::SelectGuard selected(DC, font.Handle());
      const std::wstring name = host::Utf8ToWide(FApplicationName);
      DrawTextW(DC, name.c_str(), -1, &measure, DT_CALCRECT | DT_SINGLELINE | DT_VCENTER);
      DrawTextW(DC, name.c_str(), -1, &rect, DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
    }
    rect.left = measure.right;
    prepare(*FCaptionFont);
    ui::SelectGuard selected(DC, font.Handle());
    const std::wstring text = host::Utf8ToWide(FForm->Caption());
    DrawTextW(DC, text.c_str(), -1, &rect, DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
  } catch (...) {
    SetBkMode(DC, previous_mode);
    SetTextColor(DC, previous_colour);
    throw;
  }
  SetBkMode(DC, previous_mode);
  SetTextColor(DC, previous_colour);
}

// ------------------------------------------------------- mouse and menu

void TVexaCaption::WMNCMouseMessage(ui::TMessage& Message) {
  if (Low32(Message.WParam) != HTCAPTION) {
    CallOldWndProc(Message);
    return;
  }
  UINT msg = Message.Msg;
  // Several branches below return without passing the press on, so the window is raised and
  // activated here first.
  if (msg == WM_NCLBUTTONDOWN || msg == WM_NCRBUTTONDOWN || msg == WM_NCMBUTTONDOWN)
    SetWindowPos(FWindowHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  RECT window{};
  GetWindowRect(FWindowHandle, &window);
  caption::Point at = caption::UnpackPoint(static_cast<std::uint32_t>(Message.LParam));
  caption::Point p{at.X - window.left, at.Y - window.top};

  for (TVexaCaptionSystemButton* button : {FCloseButton, FMaximizeButton, FMinimizeButton, FHelpButton}) {
    if (button == nullptr || !button->Visible() || !caption::PtInRect(button->HitRect(), p)) continue;
    if (msg == WM_NCRBUTTONUP) FMenuPending = false;
    // The offset turns a non-client message into its client twin; in hexadecimal, WM_NCLBUTTONDOWN
    // (A1) plus 160 gives WM_LBUTTONDOWN (201).
    button->Perform(msg + (WM_MOUSEMOVE - WM_NCMOUSEMOVE), 0,
                    static_cast<LPARAM>(caption::PackPoint(p.X - button->ButtonLeft(), p.Y - button->ButtonTop())));
    return;
  }

  if (IsIconic(FWindowHandle)) {
    if (msg == WM_NCLBUTTONDOWN) {
      // The capture makes the following moves and the release arrive as client messages, so
      // WMMouseMove and WMLButtonUp decide between drag and click. Other title bar messages of a
      // minimised window end here.
      SetCapture(FWindowHandle);
      FIconicDown = true;
      FDownPoint = p;
      FClickTime = GetTickCount();
    }
    return;
  }

  switch (msg) {
    case WM_NCLBUTTONDOWN:
      if (caption::PtInRect(FIconRect, p)) {
        IconMenu(window);
        return;
      }
      if (IsZoomed(FWindowHandle)) Message.WParam = HTNOWHERE;  // a maximised window is not moved
      break;
    case WM_NCLBUTTONUP:
      // IconMenu set FClickTime at the first press on the icon. The second press of a double click
      // closes the menu and is removed there, so its release arrives here and closes the window if
      // it came in time. The unsigned difference stays right when the tick count wraps:
      // hexadecimal FFFFFFF0 to 10 is 32 ms.
      if (FClickTime != 0) {
        if (GetTickCount() - FClickTime <= GetDoubleClickTime()) SendMessageA(FWindowHandle, WM_SYSCOMMAND, SC_CLOSE, 0);
        FClickTime = 0;
        return;
      }
      break;
    case WM_NCLBUTTONDBLCLK:
      if (caption::PtInRect(FTextRect, p)) {
        if ((FBorderIcons & caption::biMaximize) && FMaximizeButton != nullptr && FMaximizeButton->Enabled())
          SendMessageA(FWindowHandle, WM_SYSCOMMAND, IsZoomed(FWindowHandle) ? SC_RESTORE : SC_MAXIMIZE, 0);
        return;
      }
      break;
    case WM_NCRBUTTONDOWN:
      // The right press only arms the menu, which opens on release. A release over a button or in
      // the client area disarms it.
      if (p.X < FButtonsRect.Left && !IsMDIChild()) {
        FMenuPending = true;
        return;
      }
      break;
    case WM_NCRBUTTONUP:
      if (FMenuPending) {
        SystemMenuAtPointer();
        return;
      }
      break;
    default:
      break;
  }
  CallOldWndProc(Message);
}

void TVexaCaption::IconMenu(const RECT& Window) {
  HMENU menu = nullptr;
  UpdateSystemMenu(menu);
  FClickTime = GetTickCount();
  int x = Window.left + FCaptionRect.Left, y = Window.top + FCaptionRect.Bottom;
  TPMPARAMS params{};
  params.cbSize = sizeof params;
  // The menu opens under the caption's left end and avoids the excluded strip, one pixel wide and
  // as high as the caption. With the window at (100, 50) and a caption {4, 4, 196, 22} it opens at
  // (104, 72).
  params.rcExclude = {x, Window.top + FCaptionRect.Top, x + 1, y};
  TrackPopupMenuEx(menu, TPM_VERTICAL, x, y, FWindowHandle, &params);
  // A press on the icon that closed the menu must not open it again.
  MSG pending;
  // Looks without removing first, so that a press elsewhere on the title bar stays in the queue
  // and works normally.
  if (PeekMessageA(&pending, FWindowHandle, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_NOREMOVE)) {
    RECT now{};
    GetWindowRect(FWindowHandle, &now);
    caption::Point at = caption::UnpackPoint(static_cast<std::uint32_t>(pending.lParam));
    if (caption::PtInRect(FIconRect, {at.X - now.left, at.Y - now.top}))
      PeekMessageA(&pending, FWindowHandle, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE);
  }
}

void TVexaCaption::SystemMenuAtPointer() {
  HMENU menu = nullptr;
  UpdateSystemMenu(menu);
  POINT cursor{};
  GetCursorPos(&cursor);
  TrackPopupMenu(menu, 0, cursor.x, cursor.y, 0, FWindowHandle, nullptr);
  FMenuPending = false;
}

void TVexaCaption::UpdateSystemMenu(HMENU& Menu) {
  Menu = GetSystemMenu(FWindowHandle, FALSE);
  bool maximized = IsZoomed(FWindowHandle) != 0, minimized = IsIconic(FWindowHandle) != 0;
  auto allowed = [&](std::uint8_t icon, TVexaCaptionSystemButton* button) {
    // FBorderIcons alone is not enough, since minimise and maximise are set there as a pair; the
    // one the form does not allow shows only in its disabled button.
    return (FBorderIcons & icon) && button != nullptr && button->Enabled();
  };
  caption::MenuPlan plan =
      caption::SystemMenuPlan(maximized, minimized, IsMDIChild(), allowed(caption::biMaximize, FMaximizeButton),
                              allowed(caption::biMinimize, FMinimizeButton));
  for (const caption::MenuStep& step : plan.steps)
    EnableMenuItem(Menu, step.command, MF_BYCOMMAND | (step.grayed ? MF_GRAYED : MF_ENABLED));
  SetMenuDefaultItem(Menu, plan.defaultItem, FALSE);
}

void TVexaCaption::WMCommand(ui::TMessage& Message) {
  POINT cursor{};
  GetCursorPos(&cursor);
  auto lparam = static_cast<LPARAM>(caption::PackPoint(cursor.x, cursor.y));
  HWND target = FWindowHandle;
  if (FForm->FormStyle == ui::fsMDIForm) {
    ui::TForm* child = FForm->ActiveMDIChild();
    RECT window{};
    GetWindowRect(FWindowHandle, &window);
    // For an MDI frame the pointer decides: off the frame's own caption, the command goes to the
    // active child if that is minimised or maximised.
    if (child != nullptr && child->WindowState() != ui::wsNormal &&
        !caption::PtInRect(FCaptionRect, {cursor.x - window.left, cursor.y - window.top}))
      target = child->Handle();
  }
  // A choice from a system menu shown with TrackPopupMenu arrives as WM_COMMAND, so it is sent on
  // as WM_SYSCOMMAND, where WMSysCommand sees it.
  switch (Low32(Message.WParam)) {
    case SC_SIZE:
    case SC_MOVE:
    case SC_MINIMIZE:
    case SC_MAXIMIZE:
    case SC_CLOSE:
    case SC_RESTORE:
      SendMessageA(target, WM_SYSCOMMAND, Message.WParam, lparam);
      return;
    default:
      CallOldWndProc(Message);
  }
}

namespace {

// A screen point in the client coordinates of the window's parent, or
// unchanged when it has none.
POINT ToParent(HWND Window, POINT Point) {
  if (HWND parent = GetParent(Window)) ScreenToClient(parent, &Point);
  return Point;
}

}  // namespace

void TVexaCaption::WMMouseMove(ui::TMessage& Message) {
  caption::Point at = caption::UnpackPoint(static_cast<std::uint32_t>(Message.LParam));
  // The first movement away from the press point turns the click into a drag. Clearing FIconicDown
  // keeps WMLButtonUp from also opening the menu.
  if (FIconicDown && (at.X != FDownPoint.X || at.Y != FDownPoint.Y)) {
    FDragging = true;
    FIconicDown = false;
    POINT down{FDownPoint.X, FDownPoint.Y};
    ClientToScreen(FWindowHandle, &down);
    FDragPoint = {down.x, down.y};
  }
  if (FDragging) {
    POINT q{at.X, at.Y};
    ClientToScreen(FWindowHandle, &q);
    // Screen coordinates are compared because client coordinates move along with the window. From
    // (300, 200) to (310, 205) the window shifts by 10 and 5, and the new point becomes the base
    // for the next move.
    if (q.x != FDragPoint.X || q.y != FDragPoint.Y) {
      RECT window{};
      GetWindowRect(FWindowHandle, &window);
      OffsetRect(&window, q.x - FDragPoint.X, q.y - FDragPoint.Y);
      FDragPoint = {q.x, q.y};
      POINT corner = ToParent(FWindowHandle, {window.left, window.top});
      SetWindowPos(FWindowHandle, nullptr, corner.x, corner.y, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
  }
  CallOldWndProc(Message);
}

void TVexaCaption::WMLButtonUp(ui::TMessage& Message) {
  if (FDragging) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(FWindowHandle, &placement);
    // Without this flag the system ignores ptMinPosition, and the minimised window's new place
    // would not be remembered.
    placement.flags = WPF_SETMINPOSITION;
    RECT window{};
    GetWindowRect(FWindowHandle, &window);
    placement.ptMinPosition = ToParent(FWindowHandle, {window.left, window.top});
    SetWindowPlacement(FWindowHandle, &placement);
    FDragging = false;
    ReleaseCapture();
  }
  if (!FIconicDown) {
    CallOldWndProc(Message);
    return;
  }
  IconicClick();
}

void TVexaCaption::IconicClick() {
  HMENU menu = nullptr;
  UpdateSystemMenu(menu);
  RECT window{};
  GetWindowRect(FWindowHandle, &window);
  TPMPARAMS params{};
  params.cbSize = sizeof params;
  params.rcExclude = window;
  // While the menu is open its own loop takes the mouse messages, so a hook limited to this
  // window's thread is what notices a double click.
  HookHandle = SetWindowsHookExA(WH_MOUSE, MouseHookProc, GetModuleHandleA(nullptr),
                                 GetWindowThreadProcessId(FWindowHandle, nullptr));
  HookDblClick = false;
  // The second FFrameCX adds the lower frame: with the window's top at 50, a frame of 3 and a
  // caption height of 18, the menu opens at 50 + 6 + 18 = 74, just below the title.
  TrackPopupMenuEx(menu, TPM_VERTICAL, window.left, window.top + 2 * FFrameCX + FCaptionHeight, FWindowHandle,
                   &params);
  if (HookHandle != nullptr) UnhookWindowsHookEx(HookHandle);
  HookHandle = nullptr;
  if (HookDblClick) SendMessageA(FWindowHandle, WM_SYSCOMMAND, SC_RESTORE, 0);
  FIconicDown = false;
  MSG pending;
  // Removes a press still waiting in the queue, which would otherwise start another click on the
  // window right away.
  PeekMessageA(&pending, FWindowHandle, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE);
}
