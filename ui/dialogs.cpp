/*
 * Shows a modal message box and returns the result of the button that closed it. MessageDlg
 * settles the title first, then passes the call to the hook if one is set; otherwise it builds a
 * form and runs it modally. The form's constructor measures the text and derives the label, button
 * and window positions from that size. The hook is a single value for the whole process, so
 * setting it affects every later call.
 */
#include "ui/dialogs.h"

#include <algorithm>

#include "platform/wide_text.h"
#include "ui/application.h"
#include "ui/controls.h"

namespace ui {

namespace {

// The hook is empty until set, and an empty std::function tests false, so MessageDlg then goes on
// to the real form.
TMessageDialogHook& Hook() {
  static TMessageDialogHook hook;
  return hook;
}

constexpr int kMargin = 8, kIconGap = 12, kButtonWidth = 75, kButtonHeight = 25, kButtonGap = 8;

class TMessageForm : public TForm {
 public:
  TMessageForm(TComponent* AOwner, const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons,
               const std::string& Title)
      : TForm(AOwner), FType(Type) {
    BorderStyle = bsDialog;
    BorderIcons = Buttons == TMsgDlgButtons::mbYesNo ? 0u : static_cast<unsigned>(biSystemMenu);
    Position = poScreenCenter;
    SetCaption(Title);

    int icon = GetSystemMetrics(SM_CXICON);
    int text_left = kMargin + icon + kIconGap;
    int wrap = GetSystemMetrics(SM_CXSCREEN) / 2;
    RECT text_rect{0, 0, wrap, 0};
    {
      WindowDC screen(nullptr, WindowDC::Client);
      SelectGuard font(screen.Get(), Font().Handle());
      // DT_CALCRECT draws nothing: it sets right and bottom to the size of the wrapped text, which
      // the layout below uses. The form's font has to be selected first, or the size would be that
      // of another font.
      DrawTextW(screen.Get(), host::Utf8ToWide(Text).c_str(), -1, &text_rect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    }
    auto& label = Own<TLabel>();
    label.SetParent(this);
    // Text lower than the icon is centred on it: with a 32 pixel icon and 16 pixel text the label
    // starts at 8 + 8 = 16. Taller text starts at the margin.
    label.SetBounds(text_left, kMargin + std::max(0, (icon - static_cast<int>(text_rect.bottom)) / 2),
                    static_cast<int>(text_rect.right), 0);
    label.SetCaption(Text);

    struct Choice {
      const char* caption;
      int result;
    };
    static const Choice kOk[] = {{"OK", mrOk}};
    static const Choice kOkCancel[] = {{"OK", mrOk}, {"Cancel", mrCancel}};
    static const Choice kYesNo[] = {{"&Yes", mrYes}, {"&No", mrNo}};
    const Choice* first = kOk;
    int count = 1;
    if (Buttons == TMsgDlgButtons::mbOKCancel) first = kOkCancel, count = 2;
    if (Buttons == TMsgDlgButtons::mbYesNo) first = kYesNo, count = 2;
    const Choice* const last = first + count;
    int buttons_width = count * kButtonWidth + (count - 1) * kButtonGap;
    // Two buttons take 2 * 75 + 8 = 158 pixels, so the client area is then at least 174 wide,
    // however short the text.
    int client_width = std::max(text_left + static_cast<int>(text_rect.right) + kMargin, buttons_width + 2 * kMargin);
    int buttons_top = kMargin + std::max(icon, static_cast<int>(text_rect.bottom)) + kIconGap;
    int x = (client_width - buttons_width) / 2;
    int order = 0;
    TBitBtn* cancel = nullptr;
    for (const Choice* at = first; at != last; ++at) {
      const Choice& choice = *at;
      auto& button = Own<TBitBtn>();
      button.SetParent(this);
      button.SetBounds(x, buttons_top, kButtonWidth, kButtonHeight);
      button.SetCaption(choice.caption);
      button.ModalResult = choice.result;
      button.TabOrder = order++;
      if (choice.result == mrOk || choice.result == mrYes) {
        if (!ActiveControl()) {
          button.Default = true;
          SetActiveControl(&button);
        }
      }
      if (choice.result == mrCancel || (choice.result == mrNo && cancel == nullptr)) cancel = &button;
      x += kButtonWidth + kButtonGap;
    }
    // With OK alone the loop finds no Cancel or No, so Escape falls to the OK button. The active
    // control is set by then because each choice table starts with OK or Yes.
    if (cancel == nullptr) cancel = static_cast<TBitBtn*>(ActiveControl());
    cancel->Cancel = true;
    SetClientSize(client_width, buttons_top + kButtonHeight + kMargin);
  }

 protected:
  void Paint(HDC DC) override {
    HICON icon = LoadIconA(nullptr, FType == TMsgDlgType::mtError ? reinterpret_cast<LPCSTR>(IDI_HAND)
                                                                   : reinterpret_cast<LPCSTR>(IDI_ASTERISK));
    DrawIcon(DC, kMargin, kMargin, icon);
  }

 private:
  TMsgDlgType FType;
};

}  // namespace

void SetMessageDialogHook(TMessageDialogHook Hook_) { Hook() = std::move(Hook_); }

int MessageDlg(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons, const std::string& Title) {
  std::string title = !Title.empty() ? Title : Type == TMsgDlgType::mtError ? "Error" : "Information";
  if (Hook()) return Hook()(title, Text, Type, Buttons);
  TMessageForm form(nullptr, Text, Type, Buttons, title);
  return form.ShowModal();
}

}  // namespace ui
