// The browse dialog: a drive selector bound to a directory list, OK and
// Cancel. Created once at start-up and hidden between uses, so it opens
// where the user left it.
#pragma once

#include "ui/controls.h"
#include "ui/filectrls.h"

class TBrowseForm : public ui::TForm {
 public:
  explicit TBrowseForm(TComponent* AOwner);
  ~TBrowseForm() override;

  ui::TDriveComboBox& Drive;
  ui::TDirectoryListBox& DirBox;
  ui::TBitBtn& BitBtn1;
  ui::TBitBtn& BitBtn2;
};

// The one browse dialog while it exists.
extern TBrowseForm* BrowseForm;
