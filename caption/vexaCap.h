// TVexaCaption: takes over a form's title bar and paints it itself: a
// colour gradient, the window icon, an optional application name and the
// caption text, and system buttons of its own, with the mouse handling and
// system menu of a real title bar.
//
// From creation to destruction it sits in the owner window's message path
// twice: as the window procedure (every message of the window) and as the
// form's WindowProc (caption texts that the form delivers to itself).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "caption/caption_logic.h"
#include "ui/controls.h"
#include "ui/graphics.h"

class TVexaCaption;

// One of the four title-bar buttons: a graphic control with empty bounds
// that draws itself on the owner window at its own rectangle (window
// coordinates) and sends its system command when clicked.
class TVexaCaptionSystemButton : public ui::TGraphicControl {
 public:
  explicit TVexaCaptionSystemButton(setup::TComponent* AOwner);

  std::uint8_t Kind() const { return FKind; }
  void SetKind(std::uint8_t Value);
  std::int32_t ButtonLeft() const { return FButtonLeft; }
  std::int32_t ButtonTop() const { return FButtonTop; }
  std::int32_t ButtonWidth() const { return FButtonWidth; }
  std::int32_t ButtonHeight() const { return FButtonHeight; }
  void SetButtonLeft(std::int32_t Value) { FButtonLeft = Value; }
  void SetButtonTop(std::int32_t Value) { FButtonTop = Value; }
  void SetButtonWidth(std::int32_t Value) { FButtonWidth = Value; }
  void SetButtonHeight(std::int32_t Value) { FButtonHeight = Value; }

  // Where a pointer counts as over the button, window coordinates.
  caption::Rect HitRect() const;
  bool Pushed() const { return FPushed; }
  bool Tracking() const { return FTracking; }

  // Draws the button on DC, whose origin is the owner window's corner.
  void DrawButton(HDC DC);
  // Draws it on the owner window now.
  void Paint();
  virtual void ButtonClick(setup::TComponent* Sender);

 protected:
  void MouseDown(ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) override;
  void MouseMove(ui::TShiftState Shift, int X, int Y) override;
  void MouseUp(ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) override;

 private:
  // The pointer in window coordinates of the owner window.
  caption::Point PointerInWindow() const;
  HWND OwnerWindow() const;

  ui::TForm* FOwnerForm;
  bool FPushed = false;
  bool FTracking = false;
  std::uint8_t FKind = caption::bkClose;
  std::int32_t FButtonLeft = 0, FButtonTop = 0, FButtonWidth = 0, FButtonHeight = 0;
};

// A caption's window procedure: one of a fixed set of procedures, each with
// an address of its own, lent to one caption while it is hooked. A caption
// hooked over another one keeps the other's procedure as the one it
// replaced, and each hands messages on to exactly that procedure. Giving
// the window back keeps the chain whole whatever was hooked over it since:
// on top, the replaced procedure is put back; below another caption, that
// caption hands on to the replaced procedure from now on; below any other
// procedure (which goes on calling this one), it stays, handing every
// message straight on, until the window is destroyed.
class TWndProcInstance {
 public:
  TWndProcInstance() = default;
  ~TWndProcInstance() { Release(); }
  TWndProcInstance(const TWndProcInstance&) = delete;
  TWndProcInstance& operator=(const TWndProcInstance&) = delete;

  // Makes this procedure Window's, dispatching to Caption. Throws when
  // every procedure of the set is lent out; nothing is changed then.
  void Hook(HWND Window, TVexaCaption* Caption);
  // Gives the window back as above; does nothing when not hooked.
  void Release();
  bool Hooked() const { return FSlot >= 0; }
  // The procedure this one replaced; null when not hooked.
  WNDPROC Previous() const;

 private:
  int FSlot = -1;
};

// A caption's place in its form's WindowProc chain, given back the same way:
// on top, the replaced WindowProc is put back; below another caption's, that
// one calls the replaced WindowProc from now on; below anything else, the
// call that stays there hands every message straight on.
class TFormWindowProcHook {
 public:
  TFormWindowProcHook() = default;
  ~TFormWindowProcHook() { Release(); }
  TFormWindowProcHook(const TFormWindowProcHook&) = delete;
  TFormWindowProcHook& operator=(const TFormWindowProcHook&) = delete;

  // Makes Caption's FormWindowProc the form's WindowProc.
  void Hook(ui::TForm& Form, TVexaCaption* Caption);
  void Release();
  // Hands a message to the WindowProc that was replaced.
  void CallPrevious(ui::TMessage& Message);

 private:
  // What the form's WindowProc holds while hooked, shared with the copies
  // that others keep as their previous WindowProc.
  struct TLink {
    TVexaCaption* Caption;  // null once given back: messages pass straight on
    ui::TWndMethod Previous;
  };
  struct TCall {
    std::shared_ptr<TLink> Link;
    void operator()(ui::TMessage& Message) const;
  };

  ui::TForm* FForm = nullptr;
  std::shared_ptr<TLink> FLink;
};

class TVexaCaption : public setup::TComponent {
 public:
  // The owner must be a form; throws "The VexaCaption's owner must be a
  // Form!" otherwise, attaching nothing.
  explicit TVexaCaption(setup::TComponent* AOwner);
  ~TVexaCaption() override;
  void Loaded() override;

  ui::TColor ActiveBeginColor() const { return FActiveBeginColor; }
  void SetActiveBeginColor(ui::TColor Value) { SetColor(FActiveBeginColor, Value); }
  ui::TColor ActiveEndColor() const { return FActiveEndColor; }
  void SetActiveEndColor(ui::TColor Value) { SetColor(FActiveEndColor, Value); }
  ui::TColor ActiveFontColor() const { return FActiveFontColor; }
  void SetActiveFontColor(ui::TColor Value) { SetColor(FActiveFontColor, Value); }
  ui::TColor InactiveBeginColor() const { return FInactiveBeginColor; }
  void SetInactiveBeginColor(ui::TColor Value) { SetColor(FInactiveBeginColor, Value); }
  ui::TColor InactiveEndColor() const { return FInactiveEndColor; }
  void SetInactiveEndColor(ui::TColor Value) { SetColor(FInactiveEndColor, Value); }
  ui::TColor InactiveFontColor() const { return FInactiveFontColor; }
  void SetInactiveFontColor(ui::TColor Value) { SetColor(FInactiveFontColor, Value); }
  const std::string& ApplicationName() const { return FApplicationName; }
  void SetApplicationName(const std::string& Value);
  ui::TFont& ApplicationNameFont() { return *FApplicationNameFont; }
  void SetApplicationNameFont(const ui::TFont& Value);
  ui::TFont& CaptionFont() { return *FCaptionFont; }
  void SetCaptionFont(const ui::TFont& Value);
  std::int32_t NumColors() const { return FNumColors; }
  void SetNumColors(std::int32_t Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);

  // The geometry of the last layout, window coordinates.
  const caption::Rect& CaptionRect() const { return FCaptionRect; }
  const caption::Rect& IconRect() const { return FIconRect; }
  const caption::Rect& ButtonsRect() const { return FButtonsRect; }
  const caption::Rect& TextRect() const { return FTextRect; }
  std::uint8_t BorderIcons() const { return FBorderIcons; }
  const std::string& CaptionText() const { return FCaptionText; }
  // Null once the owner window is destroyed.
  TVexaCaptionSystemButton* CloseButton() const { return FCloseButton; }
  TVexaCaptionSystemButton* MinimizeButton() const { return FMinimizeButton; }
  TVexaCaptionSystemButton* MaximizeButton() const { return FMaximizeButton; }
  TVexaCaptionSystemButton* HelpButton() const { return FHelpButton; }
  bool MenuPending() const { return FMenuPending; }

  void UpdateLayout();
  void PaintCaption(bool Active);
  bool IsFormActive();
  void RedrawFrame();

  // The message dispatch of the owner window, and the form's WindowProc.
  void CaptionWndProc(ui::TMessage& Message);
  void FormWindowProc(ui::TMessage& Message);

 protected:
  void CallOldWndProc(ui::TMessage& Message);
  void HookWindow();
  void UnhookWindow();
  void WMNCPaint(ui::TMessage& Message);
  void WMNCActivate(ui::TMessage& Message);
  void WMActivate(ui::TMessage& Message);
  void WMDestroy(ui::TMessage& Message);
  void WMSysCommand(ui::TMessage& Message);
  void WMNCMouseMessage(ui::TMessage& Message);
  void WMCommand(ui::TMessage& Message);
  void WMMouseMove(ui::TMessage& Message);
  void WMLButtonUp(ui::TMessage& Message);
  void UpdateSystemMenu(HMENU& Menu);
  void RestoreWindowStyle();
  void StripSysMenuStyle();
  void PaintGradient(HDC DC, bool Active);
  void PaintIcon(HDC DC);
  void PaintTexts(HDC DC, bool Active);

 private:
  void SetColor(ui::TColor& Field, ui::TColor Value);
  void ApplyStyle(LONG_PTR Style);
  bool IsMDIChild() const { return FForm->FormStyle == ui::fsMDIChild; }
  void IconMenu(const RECT& Window);
  void SystemMenuAtPointer();
  void IconicClick();

  LONG_PTR FSavedStyle = 0;
  std::uint8_t FFormBorderIcons = 0;
  ui::TForm* FForm = nullptr;
  HWND FWindowHandle = nullptr;
  // Declared before everything the constructor makes after hooking, so that
  // a constructor that fails unhooks after those are gone.
  TWndProcInstance FWndProcInstance;
  TFormWindowProcHook FFormHook;
  ui::TColor FActiveBeginColor = ui::clNavy, FActiveEndColor = ui::clBlue, FInactiveBeginColor = ui::clGray,
             FInactiveEndColor = ui::clSilver, FActiveFontColor = ui::clWhite, FInactiveFontColor = ui::clSilver;
  std::string FApplicationName;
  std::string FCaptionText;
  std::unique_ptr<ui::TFont> FApplicationNameFont;
  std::unique_ptr<ui::TFont> FCaptionFont;
  bool FAutoSize = false;
  std::int32_t FNumColors = 64;
  TVexaCaptionSystemButton* FCloseButton = nullptr;
  TVexaCaptionSystemButton* FMinimizeButton = nullptr;
  TVexaCaptionSystemButton* FMaximizeButton = nullptr;
  TVexaCaptionSystemButton* FHelpButton = nullptr;
  caption::Rect FCaptionRect, FIconRect, FButtonsRect, FTextRect;
  std::uint8_t FBorderStyle = caption::bsNone;
  std::uint8_t FBorderIcons = 0;
  std::int32_t FFrameCX = 0, FFrameCY = 0, FCaptionHeight = 0;
  bool FMenuPending = false;
  DWORD FClickTime = 0;
  bool FIconicDown = false;
  bool FDragging = false;
  caption::Point FDownPoint;
  caption::Point FDragPoint;
};
