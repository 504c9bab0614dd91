// File controls: a directory list and a drive selector bound to it.
#pragma once

#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/dir_model.h"

namespace ui {

// The directories around the opened one, which is always the process's
// current directory: the drive's root, the levels down to the opened
// directory, the opened directory and its subdirectories (hidden and system
// ones left out). A click or the arrow keys move the highlight; a double
// click opens the highlighted entry.
class TDirectoryListBox : public TWinControl {
 public:
  // Starts at the process's current directory.
  explicit TDirectoryListBox(TComponent* AOwner);

  const std::string& Directory() const { return FDirectory; }
  // Opens Dir: it becomes the current directory and the list is rebuilt
  // with it highlighted. Throws when the directory cannot be opened; the
  // list then stays as it was.
  void SetDirectory(const std::string& Dir);

  int ItemIndex();
  void SetItemIndex(int Index);
  int Count() const { return static_cast<int>(FEntries.size()); }
  // The full path of an entry; empty past the end.
  std::string GetItemPath(int Index) const { return DirItemPath(FEntries, Index); }
  const std::vector<DirListEntry>& Entries() const { return FEntries; }

  TNotifyEvent OnChange;  // the opened directory changed

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void CNCommand(WORD NotifyCode) override;
  void CNDrawItem(const DRAWITEMSTRUCT& Item) override;

 private:
  void Fill();

  std::string FDirectory;
  std::vector<DirListEntry> FEntries;
  int FItemIndex = -1;
};

// Every drive present, as "c: [label]" (fixed, CD-ROM and RAM drives),
// "x: \\server\share" (network drives) or "a:" (removable drives), with a
// picture by type. Choosing a drive opens that drive's current directory in
// DirList; a drive that cannot be read raises an error and the selection
// goes back to the drive shown before.
class TDriveComboBox : public TWinControl {
 public:
  explicit TDriveComboBox(TComponent* AOwner);

  TDirectoryListBox* DirList = nullptr;
  char Drive() const { return FDrive; }  // lower-case letter, 0 for none
  // Selects a drive and opens its current directory in DirList.
  void SetDrive(char Letter);
  bool DroppedDown();
  std::vector<std::string> Items();

  bool WantsKey(WPARAM Key) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void CNCommand(WORD NotifyCode) override;
  void CNDrawItem(const DRAWITEMSTRUCT& Item) override;

 private:
  struct DriveItem {
    char letter;
    UINT type;
    std::string text;
  };
  void BuildList();
  void Select(char Letter);

  std::vector<DriveItem> FDrives;
  char FDrive = 0;
};

}  // namespace ui
