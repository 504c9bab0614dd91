// The window layer: controls and forms on raw Win32, with component
// ownership from TComponent.
//
// Texts are UTF-8 throughout the layer; its windows are Unicode windows.
// Inside the layer, WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH carry UTF-8
// (their sizes and lengths in bytes) wherever a TMessage goes. They turn
// into the system's UTF-16 messages and back at one edge: HandleSystemMessage
// where a message comes in from the system, PassToSystem where the layer
// hands it on to a window procedure of the system's.
//
// Every window of the layer has one object. The Win32 window procedure finds
// the object stored in the window and hands the message, unpacked once into
// a TMessage, to the object's WindowProc: a replaceable method that starts
// as the object's own WndProc. WndProc handles what the layer handles and
// passes everything else to DefaultHandler, which calls the window's default
// procedure (DefWindowProc, or the system class's own). Perform delivers a
// message straight to WindowProc, past the Win32 window procedure.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/component.h"
#include "ui/graphics.h"
#include "ui/handles.h"

namespace ui {

using setup::TComponent;

// A window message as handlers see it; Result starts at 0.
struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};

using TWndMethod = std::function<void(TMessage& Message)>;
using TNotifyEvent = std::function<void(TComponent* Sender)>;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
using TShiftState = unsigned;  // MK_* flags of the message

// Modal results.
enum : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// Control style flags.
enum : unsigned { csCaptureMouse = 1, csClickEvents = 2, csDoubleClicks = 4 };

class TWinControl;
class TForm;

// The Win32 window procedure of every window of the layer.
LRESULT CALLBACK LayerWindowProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);

// Hands a message that the system sent to a Unicode window on to Handle as
// a TMessage, the text messages in UTF-8, and returns the result in the
// system's terms (UTF-16 copied into the caller's buffer, counted in UTF-16
// units; a buffer of WParam units gets at most WParam - 1 and a zero, never
// half a surrogate pair). Other messages pass as they are. Handle may be
// called twice for one text message (its length, then its text).
LRESULT HandleSystemMessage(UINT Msg, WPARAM WParam, LPARAM LParam, const TWndMethod& Handle);

// A Unicode window procedure of the system's, as the layer calls it.
using TSystemCall = std::function<LRESULT(UINT Msg, WPARAM WParam, LPARAM LParam)>;
// Hands Message on to Call and sets its Result: the text messages in UTF-16
// there and in UTF-8 back (a buffer of WParam bytes gets at most WParam - 1
// and a zero, never part of a character). Other messages pass as they are.
void PassToSystem(TMessage& Message, const TSystemCall& Call);

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* AParent);

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
  void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }

  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool Value);
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool Value);

  // The caption, UTF-8, travels as WM_GETTEXT and WM_SETTEXT through Perform.
  std::string Caption();
  void SetCaption(const std::string& Value);

  LRESULT Perform(UINT Msg, WPARAM WParam, LPARAM LParam);
  TWndMethod WindowProc;

  unsigned ControlStyle = 0;
  TNotifyEvent OnClick;
  virtual void Click();

  bool MouseCapture() const;
  void SetMouseCapture(bool Value);

  // The form this control sits on (itself for a form).
  TForm* ParentForm();

 protected:
  virtual void WndProc(TMessage& Message);
  // Messages nobody handled; a control without a window keeps its text.
  virtual void DefaultHandler(TMessage& Message);
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);

  TWinControl* FParent = nullptr;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  bool FVisible = true;
  bool FEnabled = true;
  std::string FText;

 private:
  friend class TWinControl;
  bool FClicked = false;
};

// A control without a window of its own; its parent routes mouse messages
// to it, and the control that took a left press keeps them until release.
class TGraphicControl : public TControl {
 public:
  using TControl::TControl;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // The window, made when first asked for.
  HWND Handle();
  bool HandleAllocated() const { return FHandle != nullptr; }

  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void SetVisible(bool Value) override;
  void SetEnabled(bool Value) override;
  void SetParent(TWinControl* AParent) override;

  int TabOrder = -1;  // -1: not in the tab order
  bool TabStop = false;
  void SetFocus();
  bool Focused();

  const std::vector<TControl*>& Controls() const { return FControls; }

  // True when the control handles this key itself, so that the form must
  // not take it as a dialog key (Enter, Escape, Tab).
  virtual bool WantsKey(WPARAM Key);

  // The object of a window of this layer, or null.
  static TWinControl* FromHandle(HWND Window);

 protected:
  struct TCreateParams {
    const char* ClassName = nullptr;  // null: the layer's own class
    DWORD Style = WS_CHILD | WS_CLIPSIBLINGS;
    DWORD ExStyle = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
    HWND WndParent = nullptr;
  };
  virtual void CreateParams(TCreateParams& Params);
  virtual void CreateWnd();
  // Called once the window exists (children, fonts, texts).
  virtual void CreateChildren();
  void WndProc(TMessage& Message) override;
  void DefaultHandler(TMessage& Message) override;
  // Notifications that the parent reflects back to the control that sent them.
  virtual void CNCommand(WORD NotifyCode);
  virtual void CNDrawItem(const DRAWITEMSTRUCT& Item);
  // Paints the client area of a window of the layer's own class.
  virtual void Paint(HDC DC);
  // The control whose mouse messages these are: capture first, then a
  // visible graphic child under the point; null for this control itself.
  TControl* MouseTarget(TMessage& Message);
  HFONT ParentFont();

  HWND FHandle = nullptr;
  WNDPROC FDefWndProc = nullptr;

 private:
  friend class TControl;
  friend LRESULT CALLBACK LayerWindowProc(HWND, UINT, WPARAM, LPARAM);
  std::vector<TControl*> FControls;
};

class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TComponent* AOwner);

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Paint(HDC DC) override;
};

// A text that wraps at its width; its height follows the wrapped text.
class TLabel : public TWinControl {
 public:
  explicit TLabel(TComponent* AOwner);
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

  // Set before the window is made: one line of the height given, a path in
  // it shortened in the middle ("C:\...\file.txt") to fit the width,
  // instead of the wrapped text.
  bool PathEllipsis = false;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void WndProc(TMessage& Message) override;

 private:
  void AdjustHeight();
};

class TEdit : public TWinControl {
 public:
  explicit TEdit(TComponent* AOwner);
  std::string Text() { return Caption(); }
  void SetText(const std::string& Value) { SetCaption(Value); }

 protected:
  void CreateParams(TCreateParams& Params) override;
};

// A bar that fills from the left as work gets done: a sunken edge, the part
// done in the highlight colour, the rest in the window colour. It paints
// again only when its filled width changes.
class TProgressBar : public TWinControl {
 public:
  explicit TProgressBar(TComponent* AOwner);
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

  // Shows Done of Total (ProgressFill).
  void SetProgress(std::uint32_t Done, std::uint32_t Total);
  // The filled pixels inside the edge.
  int Filled() const { return FFilled; }

 protected:
  void Paint(HDC DC) override;

 private:
  void Refill();

  std::uint32_t FDone = 0, FTotal = 1;
  int FFilled = 0;
};

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkClose };

// A push button with a picture and a kind: the close kind closes its form,
// the OK and Cancel kinds give the form their modal result.
class TBitBtn : public TWinControl {
 public:
  explicit TBitBtn(TComponent* AOwner);

  TBitBtnKind Kind = bkCustom;
  int ModalResult = mrNone;
  bool Default = false;  // pressed by Enter
  bool Cancel = false;   // pressed by Escape
  const PictureArt* Glyph = nullptr;
  const PictureArt* DisabledGlyph = nullptr;  // null: the glyph embossed

  void SetKind(TBitBtnKind Value);
  void Click() override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CNCommand(WORD NotifyCode) override;
  void CNDrawItem(const DRAWITEMSTRUCT& Item) override;
  void WndProc(TMessage& Message) override;
};

enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
using TBorderIcons = unsigned;
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TPosition { poDesigned, poScreenCenter };

// A form's own settings, applied before any component is placed on it.
struct TFormSettings {
  unsigned BorderIcons = 1;  // biSystemMenu
  TFormBorderStyle BorderStyle = bsSizeable;
  TFormStyle FormStyle = fsNormal;
  TPosition Position = poDesigned;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int ClientWidth = 0, ClientHeight = 0;  // when set, they size the window
  std::string Caption;
};

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* AOwner);
  TForm(TComponent* AOwner, const TFormSettings& Settings);
  ~TForm() override;

  TBorderIcons BorderIcons = biSystemMenu | biMinimize | biMaximize;
  TFormBorderStyle BorderStyle = bsSizeable;
  TFormStyle FormStyle = fsNormal;
  TPosition Position = poDesigned;
  TWindowState WindowState();
  void SetWindowState(TWindowState Value);

  TFont& Font() { return FFont; }
  HICON Icon() const { return FIcon.Get(); }
  void SetIcon(IconHandle Icon);

  // Sizes the window so that its client area has this size.
  void SetClientSize(int AWidth, int AHeight);

  void Show();
  void Hide();
  // Runs until ModalResult is set; every other window of the program is
  // disabled meanwhile. Returns the modal result.
  int ShowModal();
  bool Modal() const { return FModal; }
  int ModalResult = mrNone;
  // Closing a modal form gives Cancel; closing the main form quits the
  // program (when OnCloseQuery allows); another form is hidden.
  void Close();

  TNotifyEvent OnActivate;
  std::function<void(TComponent* Sender, bool& CanClose)> OnCloseQuery;

  TWinControl* ActiveControl() const { return FActiveControl; }
  void SetActiveControl(TWinControl* Control);
  // Moves the focus to the next (or previous) control in tab order.
  void SelectNext(bool Forward);
  // Handles Tab, Enter, Escape and accelerators for this form; true when
  // the key was used.
  bool DialogKey(const MSG& Msg);

  // MDI: a frame form's client window and its active child form.
  HWND ClientHandle() const { return FClientHandle; }
  TForm* ActiveMDIChild();

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void WndProc(TMessage& Message) override;
  void DefaultHandler(TMessage& Message) override;
  void Activated();

 private:
  friend class TApplication;
  friend class TWinControl;
  std::vector<TWinControl*> TabList();
  TBitBtn* FindButton(bool TheDefault);

  TFont FFont;
  IconHandle FIcon;
  TWindowState FWindowState = wsNormal;
  bool FModal = false;
  bool FShownOnce = false;
  bool FModalActivated = false;
  TWinControl* FActiveControl = nullptr;
  HWND FClientHandle = nullptr;
};

}  // namespace ui
