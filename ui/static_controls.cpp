// The controls that show and take no input: group box, label, progress bar.
#include "ui/controls.h"

#include "platform/wide_text.h"
#include "ui/progress_model.h"

namespace ui {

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

}  // namespace ui
