/*
 * Shows the directories around the current one in an owner-drawn list box and the drives in an
 * owner-drawn combo box, and moves between them. A double click in the list goes through
 * SetDirectory, which changes the current directory of the whole process, reads it back, rebuilds
 * the rows and then runs OnChange. A choice in the combo box goes through SetDrive, which asks the
 * linked list to change directory and then marks the drive. Each box's rows stand in the same
 * order as FEntries or FDrives, so a row number from the system indexes these directly.
 */
#include "ui/filectrls.h"

#include <cctype>

#include "platform/concat.h"
#include "platform/error.h"
#include "platform/host_fs.h"

namespace ui {

namespace {

// k black, w white, g grey, s silver, y yellow, o olive, b blue, n navy,
// c cyan, t teal, G green, L lime, . transparent.
const char* const kOpenFolder[] = {
    "................", "................", ".kkkkk..........", "kyyyyyk.........", "kyyyyykkkkkkk...",
    "kyyyyyyyyyyyk...", "kyyykkkkkkkkkkkk", "kyykoooooooooook", "kykoooooooooook.", "kkoooooooooook..",
    "kkoooooooooook..", "kkkkkkkkkkkkk...", "................", "................", "................",
    "................",
};
// The outline of kOpenFolder with w in place of o, which sets the opened directory apart from the
// levels above it.
const char* const kCurrentFolder[] = {
    "................", "................", ".kkkkk..........", "kyyyyyk.........", "kyyyyykkkkkkk...",
    "kyyyyyyyyyyyk...", "kyyykkkkkkkkkkkk", "kyykwwwwwwwwwwwk", "kykwwwwwwwwwwwk.", "kkwwwwwwwwwwwk..",
    "kkwwwwwwwwwwwk..", "kkkkkkkkkkkkk...", "................", "................", "................",
    "................",
};
const char* const kClosedFolder[] = {
    "................", "................", ".kkkkk..........", "kyyyyyk.........", "kkkkkkkkkkkkkk..",
    "kyyyyyyyyyyyyk..", "kyyyyyyyyyyyyk..", "kyyyyyyyyyyyyk..", "kyyyyyyyyyyyyk..", "kyyyyyyyyyyyyk..",
    "kyyyyyyyyyyyyk..", "kkkkkkkkkkkkkk..", "................", "................", "................",
    "................",
};
const char* const kFixedDrive[] = {
    "................", "................", "................", "................", "................",
    "..kkkkkkkkkkkk..", ".kwwwwwwwwwwwwk.", ".kssssssssssssk.", ".kssssssssssLsk.", ".kggggggggggggk.",
    "..kkkkkkkkkkkk..", "................", "................", "................", "................",
    "................",
};
const char* const kRemovableDrive[] = {
    "................", "................", "................", "................", "................",
    "..kkkkkkkkkkkk..", ".kwwwwwwwwwwwwk.", ".ksssskkkkssssk.", ".kssssssssssGsk.", ".kggggggggggggk.",
    "..kkkkkkkkkkkk..", "................", "................", "................", "................",
    "................",
};
const char* const kNetworkDrive[] = {
    "................", "................", "................", "..kkkkkkkkkkkk..", ".kwwwwwwwwwwwwk.",
    ".kssssssssssLsk.", ".kggggggggggggk.", "..kkkkkkkkkkkk..", ".......kk.......", ".......kk.......",
    "..kkkkkkkkkkkk..", "................", "................", "................", "................",
    "................",
};
const char* const kCdromDrive[] = {
    "................", "................", "................", ".....kkkkk......", "...kksssssk.....",
    "..ksswwwssssk...", "..kswwssssssk...", ".kssssskkssssk..", ".ksssskwwksssk..", ".kssssskkssssk..",
    "..ksssssssssk...", "..kssssssssgk...", "...kksssssk.....", ".....kkkkk......", "................",
    "................",
};

// The sizes must match the tables above: 16 strings of 16 characters each.
const PictureArt OpenFolder{16, 16, kOpenFolder};
const PictureArt CurrentFolder{16, 16, kCurrentFolder};
const PictureArt ClosedFolder{16, 16, kClosedFolder};
const PictureArt FixedDrive{16, 16, kFixedDrive};
const PictureArt RemovableDrive{16, 16, kRemovableDrive};
const PictureArt NetworkDrive{16, 16, kNetworkDrive};
const PictureArt CdromDrive{16, 16, kCdromDrive};

constexpr int kRowHeight = 16;
constexpr int kIndent = 8;

std::string CurrentDirectory() {
  char path[MAX_PATH * 2];
  DWORD n = GetCurrentDirectoryA(sizeof path, path);
  // On success n is the length without the closing zero; when the buffer is too small it is the
  // size needed, so the second test keeps a half-filled buffer from being read.
  if (n == 0 || n >= sizeof path) return std::string();
  return std::string(path, n);
}

// Subdirectories of Dir that are neither hidden nor system directories.
std::vector<std::string> Subdirectories(const std::string& Dir) {
  std::vector<std::string> names;
  std::string pattern = Dir;
  if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/')) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA item;
  HANDLE find = FindFirstFileA(pattern.c_str(), &item);
  // A directory that can't be read looks the same to the caller as one without subdirectories.
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = item.cFileName;
    // In a do-while loop, continue jumps to the condition, so FindNextFileA still advances to the
    // next entry.
    if (!(item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == "." || name == "..") continue;
    if (item.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
    names.push_back(name);
  } while (FindNextFileA(find, &item));
  FindClose(find);
  return names;
}

// Row background, picture and text of an owner-drawn list entry.
void DrawRow(const DRAWITEMSTRUCT& Item, HFONT Font, int Indent, const PictureArt* Picture, const std::string& Text) {
  HDC dc = Item.hDC;
  bool selected = (Item.itemState & ODS_SELECTED) != 0;
  // The whole row is painted first, which also wipes an old focus rectangle; DrawFocusRect inverts
  // pixels, so drawing it over itself would erase it.
  FillRect(dc, &Item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  int x = Item.rcItem.left + 2 + Indent;
  // Centres the picture in rows of other heights too: a row from 3 to 21 puts it at (24 - 16) / 2
  // = 4.
  int y = (Item.rcItem.top + Item.rcItem.bottom - kRowHeight) / 2;
  if (Picture != nullptr) DrawPicture(dc, x, y, *Picture, false);
  SelectGuard font(dc, Font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  // At indent 16 in a row starting at 0, the picture is at 18 and the text at 38, 4 pixels past
  // the picture.
  RECT text{x + 16 + 4, Item.rcItem.top, Item.rcItem.right, Item.rcItem.bottom};
  // DT_NOPREFIX shows an & in a name as it is instead of underlining the next letter.
  DrawTextA(dc, Text.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (Item.itemState & ODS_FOCUS) DrawFocusRect(dc, &Item.rcItem);
}

}  // namespace

// ------------------------------------------------------ TDirectoryListBox

TDirectoryListBox::TDirectoryListBox(TComponent* AOwner) : TWinControl(AOwner) {
  TabStop = true;
  // The rows are ready before there is a window; CreateWnd puts them into the box later.
  FDirectory = CurrentDirectory();
  FEntries = BuildDirList(FDirectory, Subdirectories(FDirectory));
  for (std::size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].kind == DirEntryKind::Opened) FItemIndex = static_cast<int>(i);
}

void TDirectoryListBox::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.ClassName = "LISTBOX";
  // LBS_NOTIFY is what makes the box report double clicks. LBS_HASSTRINGS makes it keep its own
  // copies of the texts. LBS_SORT must stay out, or rows would no longer match FEntries.
  Params.Style |= LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL;
  Params.ExStyle |= WS_EX_CLIENTEDGE;
}

void TDirectoryListBox::CreateWnd() {
  TWinControl::CreateWnd();
  // A fixed owner-drawn list has one height for all its rows, set through index 0. This and Fill
  // need the window, so they follow the inherited CreateWnd.
  SendMessageA(FHandle, LB_SETITEMHEIGHT, 0, kRowHeight);
  Fill();
}

// A failed change throws before any member is touched, so the old directory and rows stay in
// place.
void TDirectoryListBox::SetDirectory(const std::string& Dir) {
  if (!SetCurrentDirectoryA(Dir.c_str()))
    throw host::Error(host::Concat({"Cannot open the directory ", Dir, ": ", host::LastErrorText()}));
  // Read back rather than copied from Dir, which may be relative, while BuildDirList needs a full
  // path.
  FDirectory = CurrentDirectory();
  FEntries = BuildDirList(FDirectory, Subdirectories(FDirectory));
  FItemIndex = -1;
  for (std::size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].kind == DirEntryKind::Opened) FItemIndex = static_cast<int>(i);
  Fill();
  // Runs last, so a handler already finds the new directory, rows and selection.
  if (OnChange) OnChange(this);
}

void TDirectoryListBox::Fill() {
  // Without a window there is nothing to fill; CreateWnd calls this again once there is one.
  if (FHandle == nullptr) return;
  // Drawing is off while the rows are replaced, which avoids flicker. Turning it on again doesn't
  // repaint by itself, hence the InvalidateRect at the end.
  SendMessageA(FHandle, WM_SETREDRAW, FALSE, 0);
  SendMessageA(FHandle, LB_RESETCONTENT, 0, 0);
  for (const DirListEntry& entry : FEntries)
    SendMessageA(FHandle, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.text.c_str()));
  SendMessageA(FHandle, LB_SETCURSEL, static_cast<WPARAM>(FItemIndex), 0);
  SendMessageA(FHandle, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(FHandle, nullptr, TRUE);
}

int TDirectoryListBox::ItemIndex() {
  // The user moves the selection inside the box without this object being told, so the box is
  // asked each time. It gives -1 when nothing is selected.
  if (FHandle != nullptr) FItemIndex = static_cast<int>(SendMessageA(FHandle, LB_GETCURSEL, 0, 0));
  return FItemIndex;
}

// Only moves the selection: the directory stays as it is and OnChange doesn't run.
void TDirectoryListBox::SetItemIndex(int Index) {
  FItemIndex = Index;
  if (FHandle != nullptr) SendMessageA(FHandle, LB_SETCURSEL, static_cast<WPARAM>(Index), 0);
}

void TDirectoryListBox::CNCommand(WORD NotifyCode) {
  // A single click just selects. With C:\a\b open, a double click on row a goes up to C:\a.
  if (NotifyCode == LBN_DBLCLK) {
    int index = ItemIndex();
    if (index >= 0 && index < Count()) SetDirectory(GetItemPath(index));
  }
}

void TDirectoryListBox::CNDrawItem(const DRAWITEMSTRUCT& Item) {
  // An itemID of -1 asks for the focus of an empty list. The upper bound matters because
  // SetDirectory replaces FEntries before the box is refilled.
  if (Item.itemID == static_cast<UINT>(-1) || Item.itemID >= FEntries.size()) {
    FillRect(Item.hDC, &Item.rcItem, GetSysColorBrush(COLOR_WINDOW));
    return;
  }
  const DirListEntry& entry = FEntries[Item.itemID];
  // Root and Level rows both fall through to the open folder.
  const PictureArt* picture = entry.kind == DirEntryKind::Opened ? &CurrentFolder
                              : entry.kind == DirEntryKind::Sub  ? &ClosedFolder
                                                                 : &OpenFolder;
  DrawRow(Item, ParentFont(), entry.depth * kIndent, picture, entry.text);
}

// --------------------------------------------------------- TDriveComboBox

TDriveComboBox::TDriveComboBox(TComponent* AOwner) : TWinControl(AOwner) { TabStop = true; }

void TDriveComboBox::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.ClassName = "COMBOBOX";
  // CBS_SORT must stay out: CNCommand and CNDrawItem use row numbers as indexes into FDrives.
  Params.Style |= CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL;
  // A combo box takes its creation height with the list included: an FHeight of 21 gives 21 + 8 *
  // 16 = 149.
  Params.Height = FHeight + 8 * kRowHeight;  // room for the dropped-down list
}

void TDriveComboBox::CreateWnd() {
  TWinControl::CreateWnd();
  // The closed box keeps its height; rows of the list are 16 pixels.
  SendMessageA(FHandle, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), FHeight > 6 ? FHeight - 6 : FHeight);
  SendMessageA(FHandle, CB_SETITEMHEIGHT, 0, kRowHeight);
  // Must come before Select, which looks the letter up in FDrives.
  BuildList();
  std::string dir = DirList != nullptr ? DirList->Directory() : CurrentDirectory();
  // A network path has no drive letter, so it gives 0, which matches no row and leaves the box
  // without a selection. Select is used rather than SetDrive so that no directory changes here.
  Select(dir.size() >= 2 && dir[1] == ':' ? static_cast<char>(std::tolower(static_cast<unsigned char>(dir[0]))) : 0);
}

// Needs the window, since the texts are sent to FHandle without a test.
void TDriveComboBox::BuildList() {
  FDrives.clear();
  DWORD mask = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    // Bit 0 stands for a:, so a mask of binary 1100 gives c: and d:.
    if (!(mask & (1u << i))) continue;
    char letter = static_cast<char>('a' + i);
    const std::string drive{letter, ':'};
    // The drive type and volume calls want the closing backslash; the network call below wants the
    // bare letter and colon.
    const std::string root{letter, ':', '\\'};
    UINT type = GetDriveTypeA(root.c_str());
    std::string text = drive;
    // A removable drive isn't asked for its label, so listing it doesn't wait for a medium; it
    // shows its letter alone.
    if (type == DRIVE_FIXED || type == DRIVE_CDROM || type == DRIVE_RAMDISK) {
      char label[MAX_PATH + 1] = {};
      if (GetVolumeInformationA(root.c_str(), label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0) &&
          label[0] != '\0')
        text += host::Concat({" [", label, "]"});
    } else if (type == DRIVE_REMOTE) {
      // The network name, from the system's own copy of mpr.dll.
      char system[MAX_PATH];
      UINT n = GetSystemDirectoryA(system, MAX_PATH);
      // The full path makes the loader take this file instead of searching for the name. When
      // loading or the lookup fails, the row keeps just the drive letter.
      HMODULE mpr = n > 0 && n < MAX_PATH ? LoadLibraryA(std::string(system, n).append("\\mpr.dll").c_str()) : nullptr;
      if (mpr != nullptr) {
        using GetConnection = DWORD(WINAPI*)(LPCSTR, LPSTR, LPDWORD);
        auto get = reinterpret_cast<GetConnection>(reinterpret_cast<void*>(GetProcAddress(mpr, "WNetGetConnectionA")));
        char remote[MAX_PATH] = {};
        DWORD size = sizeof remote;
        if (get != nullptr && get(drive.c_str(), remote, &size) == NO_ERROR)
          text.append(" ").append(remote);
        // The name is already copied into text; get must not be called after this.
        FreeLibrary(mpr);
      }
    }
    FDrives.push_back({letter, type, text});
  }
  SendMessageA(FHandle, CB_RESETCONTENT, 0, 0);
  for (const DriveItem& drive : FDrives)
    SendMessageA(FHandle, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(drive.text.c_str()));
}

// Marks the drive without changing directory. CB_SETCURSEL sends no CBN_SELCHANGE, so this can't
// lead back into CNCommand. An unlisted letter gives index -1, which clears the selection.
void TDriveComboBox::Select(char Letter) {
  FDrive = Letter;
  int index = -1;
  for (std::size_t i = 0; i < FDrives.size(); ++i)
    if (FDrives[i].letter == Letter) index = static_cast<int>(i);
  if (FHandle != nullptr) SendMessageA(FHandle, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void TDriveComboBox::SetDrive(char Letter) {
  Letter = static_cast<char>(std::tolower(static_cast<unsigned char>(Letter)));
  // Choosing the current drive again leaves the directory alone.
  if (Letter == FDrive) return;
  char previous = FDrive;
  if (DirList != nullptr) {
    // The drive's own current directory, as the system keeps it.
    char path[MAX_PATH * 2];
    const std::string drive{Letter, ':'};
    // A letter and colon without a backslash mean that drive's current directory, so d: may give
    // d:\work rather than d:\.
    DWORD n = GetFullPathNameA(drive.c_str(), sizeof path, path, nullptr);
    std::string dir = n > 0 && n < sizeof path ? std::string(path, n) : drive + "\\";
    try {
      DirList->SetDirectory(dir);
    } catch (...) {
      // When the user made the choice, the box already shows the new drive, so a failure, such as
      // a drive without a disc, has to put the old one back before the error goes on.
      Select(previous);
      throw;
    }
  }
  // FDrive changes only after the directory has, so an OnChange handler run by SetDirectory still
  // finds the old drive.
  Select(Letter);
}

bool TDriveComboBox::DroppedDown() { return FHandle != nullptr && SendMessageA(FHandle, CB_GETDROPPEDSTATE, 0, 0); }

bool TDriveComboBox::WantsKey(WPARAM Key) {
  // While the list is dropped down, Enter and Escape only close it.
  return (Key == VK_RETURN || Key == VK_ESCAPE) && DroppedDown();
}

// Empty until CreateWnd has run BuildList.
std::vector<std::string> TDriveComboBox::Items() {
  std::vector<std::string> items;
  for (const DriveItem& drive : FDrives) items.push_back(drive.text);
  return items;
}

void TDriveComboBox::CNCommand(WORD NotifyCode) {
  if (NotifyCode != CBN_SELCHANGE) return;
  auto index = static_cast<int>(SendMessageA(FHandle, CB_GETCURSEL, 0, 0));
  if (index >= 0 && static_cast<std::size_t>(index) < FDrives.size()) SetDrive(FDrives[static_cast<std::size_t>(index)].letter);
}

void TDriveComboBox::CNDrawItem(const DRAWITEMSTRUCT& Item) {
  // With nothing selected, the closed box asks for item -1 and is painted blank.
  if (Item.itemID == static_cast<UINT>(-1) || Item.itemID >= FDrives.size()) {
    FillRect(Item.hDC, &Item.rcItem, GetSysColorBrush(COLOR_WINDOW));
    return;
  }
  const DriveItem& drive = FDrives[Item.itemID];
  // Types not named here, such as a RAM disk, get the fixed drive's picture.
  const PictureArt* picture = drive.type == DRIVE_REMOTE ? &NetworkDrive
                              : drive.type == DRIVE_CDROM ? &CdromDrive
                              : drive.type == DRIVE_REMOVABLE ? &RemovableDrive
                                                             : &FixedDrive;
  DrawRow(Item, ParentFont(), 0, picture, drive.text);
}

}  // namespace ui
