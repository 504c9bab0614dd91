// The controls that take input: the edit and the button with a picture.
#include "ui/controls.h"

#include <functional>

#include "platform/wide_text.h"

namespace ui {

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

}  // namespace ui
