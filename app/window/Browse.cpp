#include "app/window/Browse.h"

#include "app/window/pictures.h"

TBrowseForm* BrowseForm = nullptr;

namespace {

ui::TFormSettings BrowseFormSettings() {
  ui::TFormSettings settings;
  settings.BorderStyle = ui::bsDialog;
  settings.BorderIcons = 0;
  settings.Position = ui::poDesigned;
  settings.Left = 200;
  settings.Top = 104;
  settings.ClientWidth = 171;
  settings.ClientHeight = 187;
  settings.Caption = "Browse";
  return settings;
}

}  // namespace

TBrowseForm::TBrowseForm(TComponent* AOwner)
    : TForm(AOwner, BrowseFormSettings()),
      Drive(Own<ui::TDriveComboBox>()),
      DirBox(Own<ui::TDirectoryListBox>()),
      BitBtn1(Own<ui::TBitBtn>()),
      BitBtn2(Own<ui::TBitBtn>()) {
  BrowseForm = this;
  Name = "BrowseForm";

  Drive.SetParent(this);
  Drive.SetBounds(8, 5, 153, 19);
  Drive.TabOrder = 0;
  Drive.DirList = &DirBox;
  DirBox.SetParent(this);
  DirBox.SetBounds(8, 32, 155, 121);
  DirBox.TabOrder = 1;
  BitBtn1.SetParent(this);
  BitBtn1.SetBounds(8, 160, 75, 25);
  BitBtn1.SetCaption("&OK");
  BitBtn1.SetKind(ui::bkOK);
  BitBtn1.Glyph = &pictures::CheckMark;
  BitBtn1.DisabledGlyph = &pictures::CheckMarkDisabled;
  BitBtn1.TabOrder = 2;
  BitBtn2.SetParent(this);
  BitBtn2.SetBounds(88, 160, 75, 25);
  BitBtn2.SetCaption("&Cancel");
  BitBtn2.SetKind(ui::bkCancel);
  BitBtn2.Glyph = &pictures::Cross;
  BitBtn2.DisabledGlyph = &pictures::CrossDisabled;
  BitBtn2.TabOrder = 3;
}

TBrowseForm::~TBrowseForm() {
  if (BrowseForm == this) BrowseForm = nullptr;
}
