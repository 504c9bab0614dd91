// The browse dialog in this process: opened from the setup window's Browse
// button and driven with real keyboard input and mouse messages from inside
// its own modal loop. Each test starts a fresh application with the setup
// window and the dialog, in a scratch tree below C:\ that is the current
// directory when the dialog is created.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/window/Browse.h"
#include "app/window/SetupFrm.h"
#include "archive/dos_time.h"
#include "archive/writer.h"
#include "platform/error.h"
#include "platform/host_fs.h"
#include "test_support.h"
#include "ui/application.h"
#include "ui/dialogs.h"
#include "window_probe.h"

namespace {

using test_support::CurrentDirectory;
using test_support::Exists;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

std::string CurrentDir() {
  char path[MAX_PATH * 2];
  DWORD n = GetCurrentDirectoryA(sizeof path, path);
  return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

// A fresh directory right below a drive's root (such as C:\), so that
// every row the directory list shows for it is known; removed with
// everything in it on destruction.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& base) {
    static int counter = 0;
    do {
      path_ = base + "browse_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(counter++);
    } while (!CreateDirectoryA(path_.c_str(), nullptr));
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  // Creates a directory below this one (its parents must exist); returns its path.
  std::string Make(const std::string& relative, DWORD attributes = 0) const {
    std::string path = path_ + "\\" + relative;
    if (!CreateDirectoryA(path.c_str(), nullptr)) throw host::Error("cannot create " + path);
    if (attributes != 0 && !SetFileAttributesA(path.c_str(), attributes))
      throw host::Error("cannot mark " + path);
    return path;
  }

 private:
  std::string path_;
};

// A drive letter that leads nowhere, like a drive without its medium:
// listed by the system, but its directories cannot be entered. Removed on
// destruction.
class DeadDrive {
 public:
  explicit DeadDrive(const std::string& target) : target_(target) {
    DWORD used = GetLogicalDrives();
    for (char letter = 'Y'; letter > 'D' && name_.empty(); --letter)
      if (!(used & (1u << (letter - 'A')))) name_ = std::string(1, letter) + ":";
    if (name_.empty() || !DefineDosDeviceA(0, name_.c_str(), target_.c_str()))
      throw host::Error("cannot define a drive");
  }
  ~DeadDrive() {
    DefineDosDeviceA(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, name_.c_str(), target_.c_str());
  }
  DeadDrive(const DeadDrive&) = delete;
  DeadDrive& operator=(const DeadDrive&) = delete;

  char Letter() const { return name_[0]; }

 private:
  std::string target_, name_;
};

// One message box as the program asked for it.
struct Box {
  std::string title, text;
  ui::TMsgDlgType type;
  ui::TMsgDlgButtons buttons;
};

// ------------------------------------------------------------ the script

// One step of a script: true when done, false to be tried again shortly.
using Step = std::function<bool()>;

// Runs steps one after another from inside whatever message loop is
// running, the dialog's own modal loop included: a timer tries the current
// step every few milliseconds. Timer messages come after every queued input
// and posted message, so a step sees the effect of the keys and messages
// the step before it sent. When the steps are not through, or the dialog is
// still open, ten seconds after the start, the script gives up and closes
// the dialog with Cancel, so that a dialog that does not react fails the
// test instead of hanging it.
class Script {
 public:
  explicit Script(std::vector<Step> steps) : steps_(std::move(steps)), deadline_(GetTickCount64() + 10000) {
    running_ = this;
    timer_ = SetTimer(nullptr, 0, 10, &Script::OnTimer);
  }
  ~Script() {
    KillTimer(nullptr, timer_);
    running_ = nullptr;
  }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  // Every step done, and the dialog closed by them rather than by the script.
  bool Finished() const { return next_ == steps_.size() && !gave_up_; }
  // How far the script got, for the failure message.
  std::string Progress() const {
    if (next_ < steps_.size())
      return "step " + std::to_string(next_ + 1) + " of " + std::to_string(steps_.size()) + " not done";
    return gave_up_ ? "the steps did not close the dialog (" + keyboard_ + ")" : "done";
  }

 private:
  static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (running_ != nullptr) running_->Tick();
  }

  void Tick() {
    if (busy_ || gave_up_) return;
    busy_ = true;
    while (next_ < steps_.size() && steps_[next_]()) ++next_;
    busy_ = false;
    if (GetTickCount64() > deadline_ && BrowseForm != nullptr && BrowseForm->Modal()) {
      gave_up_ = true;
      // Where the keyboard was, for the failure message.
      HWND foreground = GetForegroundWindow(), focus = GetFocus();
      keyboard_ = "foreground " + window_probe::ClassOf(foreground) + " \"" + window_probe::TextOf(foreground) +
                  "\", focus " + window_probe::ClassOf(focus);
      BrowseForm->ModalResult = ui::mrCancel;
    }
  }

  static inline Script* running_ = nullptr;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  ULONGLONG deadline_;
  UINT_PTR timer_ = 0;
  bool busy_ = false;
  bool gave_up_ = false;
  std::string keyboard_;
};

void SendKey(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof input);
}

// Presses and releases a key, with a modifier held (VK_MENU, VK_SHIFT) when given.
Step Press(WORD key, WORD modifier = 0) {
  return [=] {
    if (modifier != 0) SendKey(modifier, false);
    SendKey(key, false);
    SendKey(key, true);
    if (modifier != 0) SendKey(modifier, true);
    return true;
  };
}

Step WaitUntil(std::function<bool()> condition) { return condition; }

Step Do(std::function<void()> action) {
  return [action] {
    action();
    return true;
  };
}

// The dialog is shown, active and has the keyboard focus in one of its
// controls, and has stayed so for a quarter of a second. Under Wine the
// display's focus events for the window that was active before come in
// late; handled after a key was sent, they would hand the key to that
// window instead of the dialog.
Step Ready() {
  auto since = std::make_shared<ULONGLONG>(0);
  return [since] {
    HWND dialog = BrowseForm->Handle();
    HWND focus = GetFocus();
    if (!IsWindowVisible(dialog) || GetForegroundWindow() != dialog || focus == nullptr ||
        GetAncestor(focus, GA_ROOT) != dialog) {
      *since = 0;
      return false;
    }
    if (*since == 0) *since = GetTickCount64();
    return GetTickCount64() - *since >= 250;
  };
}

Step WaitFocus(ui::TWinControl& control) {
  return [&control] { return control.Focused(); };
}

// The row of the directory list that shows text, or -1.
int RowOf(const std::string& text) {
  const auto& entries = BrowseForm->DirBox.Entries();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].text == text) return static_cast<int>(i);
  return -1;
}

Step WaitHighlight(const std::string& text) {
  return [text] { return RowOf(text) >= 0 && BrowseForm->DirBox.ItemIndex() == RowOf(text); };
}

Step WaitDropped(bool dropped) {
  return [dropped] { return BrowseForm->Drive.DroppedDown() == dropped && IsWindowVisible(BrowseForm->Handle()); };
}

// A double click with the left button on the row that shows text, as the
// list receives it from the mouse; waits until the list shows that row.
Step DoubleClickRow(const std::string& text) {
  return [text] {
    int row = RowOf(text);
    if (row < 0) return false;
    HWND list = BrowseForm->DirBox.Handle();
    RECT rect{};
    SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
    LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(list, WM_LBUTTONUP, 0, at);
    PostMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageA(list, WM_LBUTTONUP, 0, at);
    return true;
  };
}

// Waits until the row showing name is the list's opened directory.
Step WaitOpened(const std::string& name) {
  return [name] {
    int row = RowOf(name);
    return row >= 0 && BrowseForm->DirBox.Entries()[static_cast<std::size_t>(row)].kind == ui::DirEntryKind::Opened;
  };
}

// A click with the left button in the middle of a button.
Step ClickButton(ui::TBitBtn& button) {
  return [&button] {
    LPARAM at = MAKELPARAM(button.Width() / 2, button.Height() / 2);
    PostMessageA(button.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(button.Handle(), WM_LBUTTONUP, 0, at);
    return true;
  };
}

// ------------------------------------------------------------ the fixture

const char kProposed[] = "C:\\Proposed";

// The scratch tree, below C:\ so that every row of the list is known:
//   C:\browse_N\a            the current directory when the dialog is made
//   C:\browse_N\a\alpha, b, Beta, Other, zed   listed
//   C:\browse_N\a\hidden, system               hidden and system: not listed
//   C:\browse_N\a\b\deep
//   C:\browse_N\a\notes.txt                    a file: not listed
// The application is made as the program makes it, with its executable in
// a directory of its own beside Setup.inf, which proposes C:\Proposed.
class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ = tree_.Make("a");
    for (const char* name : {"zed", "Other", "b", "alpha", "Beta"}) tree_.Make(std::string("a\\") + name);
    tree_.Make("a\\b\\deep");
    tree_.Make("a\\hidden", FILE_ATTRIBUTE_HIDDEN);
    tree_.Make("a\\system", FILE_ATTRIBUTE_SYSTEM);
    WriteFile(start_ + "\\notes.txt", "not a directory");
    WriteFile(exe_dir_ / "Setup.inf", std::string("[Setup]\r\nName=Tiny\r\nDir=") + kProposed + "\r\n");
    in_tree_.emplace(start_);

    app_ = std::make_unique<ui::TApplication>();
    app_->Initialize();
    app_->Title = "Setup";
    app_->SetExeName(exe_dir_ / "setup.exe");
    ui::SetMessageDialogHook([this](const std::string& title, const std::string& text, ui::TMsgDlgType type,
                                    ui::TMsgDlgButtons buttons) {
      boxes_.push_back({title, text, type, buttons});
      return buttons == ui::TMsgDlgButtons::mbYesNo ? static_cast<int>(ui::mrNo) : static_cast<int>(ui::mrOk);
    });
    setup_ = &app_->CreateForm<TSetupForm>();
    browse_ = &app_->CreateForm<TBrowseForm>();
    setup_->Show();
    ASSERT_TRUE(PumpUntil([&] { return app_->FocusedForm() == setup_; })) << "the setup window never became active";
    ASSERT_EQ(setup_->Dir.Text(), kProposed);
  }

  void TearDown() override {
    ui::SetMessageDialogHook(nullptr);
    app_.reset();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  // Handles queued messages until done() holds; false after ten seconds.
  bool PumpUntil(const std::function<bool()>& done) {
    ULONGLONG deadline = GetTickCount64() + 10000;
    for (;;) {
      app_->ProcessMessages();
      if (done()) return true;
      if (GetTickCount64() > deadline) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }

  // Clicks Browse and runs steps in the dialog; returns once the dialog is
  // closed, with its modal result.
  int Browse(std::vector<Step> steps) {
    steps.insert(steps.begin(), Ready());
    Script script(std::move(steps));
    SendMessageA(setup_->BitBtn1.Handle(), BM_CLICK, 0, 0);
    EXPECT_TRUE(script.Finished()) << script.Progress();
    EXPECT_FALSE(IsWindowVisible(browse_->Handle()));
    return browse_->ModalResult;
  }

  // A path below the scratch tree; "~" stands for the tree itself.
  std::string Tree(const std::string& relative) const {
    if (relative.empty() || relative[0] != '~') return relative;
    return tree_.Path() + relative.substr(1);
  }

  TempDir exe_dir_;
  ScratchDir tree_{"C:\\"};
  std::string start_;  // the directory the dialog starts in
  std::optional<CurrentDirectory> in_tree_;
  std::unique_ptr<ui::TApplication> app_;
  TSetupForm* setup_ = nullptr;
  TBrowseForm* browse_ = nullptr;
  std::vector<Box> boxes_;
};

// --------------------------------------------------------- the list itself

struct Row {
  ui::DirEntryKind kind;
  std::string text, path;
  bool operator==(const Row& other) const { return kind == other.kind && text == other.text && path == other.path; }
};

void PrintTo(const Row& row, std::ostream* out) {
  static const char* const kinds[] = {"Root", "Level", "Opened", "Sub"};
  *out << "{" << kinds[static_cast<int>(row.kind)] << ", \"" << row.text << "\", \"" << row.path << "\"}";
}

// Every row of a list: its kind, its text and GetItemPath for it.
std::vector<Row> Shown(const ui::TDirectoryListBox& list) {
  std::vector<Row> rows;
  for (int i = 0; i < list.Count(); ++i)
    rows.push_back({list.Entries()[static_cast<std::size_t>(i)].kind, list.Entries()[static_cast<std::size_t>(i)].text,
                    list.GetItemPath(i)});
  return rows;
}

// The index of the opened directory's row.
int Opened(const ui::TDirectoryListBox& list) {
  for (int i = 0; i < list.Count(); ++i)
    if (list.Entries()[static_cast<std::size_t>(i)].kind == ui::DirEntryKind::Opened) return i;
  return -1;
}

struct ListCase {
  const char* name;
  const char* open;       // the directory opened; "~" is the scratch tree
  std::vector<Row> rows;  // texts and paths; "~" is the scratch tree
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class DirectoryListTest : public BrowseTest, public ::testing::WithParamInterface<ListCase> {};

// What the list shows and what GetItemPath gives for each row, through the
// real control: the root keeps its backslash, the levels and the opened
// directory have none, subdirectories are sorted without regard to case,
// hidden and system directories and files are left out, and past the end
// there is nothing.
TEST_P(DirectoryListTest, RowsAndTheirPaths) {
  ASSERT_EQ(GetFileAttributesA((start_ + "\\hidden").c_str()) & FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN)
      << "this file system keeps no hidden attribute";
  const ListCase& c = GetParam();
  ui::TDirectoryListBox& list = browse_->DirBox;
  list.SetDirectory(Tree(c.open));

  std::vector<Row> expected;
  for (const Row& row : c.rows)
    expected.push_back({row.kind, row.text == "~" ? tree_.Path().substr(3) : row.text, Tree(row.path)});
  EXPECT_EQ(Shown(list), expected);
  EXPECT_EQ(list.ItemIndex(), Opened(list));
  EXPECT_EQ(list.GetItemPath(list.Count()), "");
  EXPECT_EQ(CurrentDir(), list.GetItemPath(Opened(list)));
}

using K = ui::DirEntryKind;

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryListTest,
    ::testing::Values(ListCase{"OpenedWithSubdirectories",
                               "~\\a",
                               {{K::Root, "C:\\", "C:\\"},
                                {K::Level, "~", "~"},
                                {K::Opened, "a", "~\\a"},
                                {K::Sub, "alpha", "~\\a\\alpha"},
                                {K::Sub, "b", "~\\a\\b"},
                                {K::Sub, "Beta", "~\\a\\Beta"},
                                {K::Sub, "Other", "~\\a\\Other"},
                                {K::Sub, "zed", "~\\a\\zed"}}},
                      ListCase{"DeeperWithOneLevelMore",
                               "~\\a\\b\\deep",
                               {{K::Root, "C:\\", "C:\\"},
                                {K::Level, "~", "~"},
                                {K::Level, "a", "~\\a"},
                                {K::Level, "b", "~\\a\\b"},
                                {K::Opened, "deep", "~\\a\\b\\deep"}}},
                      ListCase{"RelativeNameOpensBelowTheCurrentDirectory",
                               "b",
                               {{K::Root, "C:\\", "C:\\"},
                                {K::Level, "~", "~"},
                                {K::Level, "a", "~\\a"},
                                {K::Opened, "b", "~\\a\\b"},
                                {K::Sub, "deep", "~\\a\\b\\deep"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// At a drive's root the root is the opened row, and its subdirectories get
// no second backslash.
TEST_F(BrowseTest, DriveRootIsTheOpenedRow) {
  ui::TDirectoryListBox& list = browse_->DirBox;
  list.SetDirectory("C:\\");
  std::vector<Row> shown = Shown(list);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0], (Row{ui::DirEntryKind::Opened, "C:\\", "C:\\"}));
  EXPECT_EQ(shown[1], (Row{ui::DirEntryKind::Sub, shown[1].text, "C:\\" + shown[1].text}));
  EXPECT_EQ(list.ItemIndex(), 0);
  EXPECT_EQ(CurrentDir(), "C:\\");
}

// -------------------------------------------------------------- round trips

struct RoundTrip {
  const char* name;
  std::vector<Step> (*steps)();
  int result;
  const char* dir;  // the text of Dir afterwards; "~" is the scratch tree
  const char* cwd;  // the current directory afterwards
};

void PrintTo(const RoundTrip& c, std::ostream* out) { *out << c.name; }

class BrowseRoundTripTest : public BrowseTest, public ::testing::WithParamInterface<RoundTrip> {};

// Browse from the setup window, with the dialog driven as a person would:
// OK puts the highlighted row's path in Dir, Cancel in any of its forms
// leaves Dir alone; either way the current directory is the one the dialog
// opened last.
TEST_P(BrowseRoundTripTest, DirAndCurrentDirectoryAfterwards) {
  const RoundTrip& c = GetParam();
  EXPECT_EQ(Browse(c.steps()), c.result);
  EXPECT_EQ(setup_->Dir.Text(), Tree(c.dir));
  EXPECT_EQ(CurrentDir(), Tree(c.cwd));
  EXPECT_EQ(boxes_.size(), 0u);
}

// Focus starts in the drive selector; Tab moves it to the list.
std::vector<Step> IntoTheList() { return {Press(VK_TAB), WaitFocus(BrowseForm->DirBox)}; }

std::vector<Step> Then(std::vector<Step> first, const std::vector<Step>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrowseRoundTripTest,
    ::testing::Values(
        RoundTrip{"EnterInTheDriveSelectorTakesTheOpenedDirectory",
                  [] { return std::vector<Step>{WaitFocus(BrowseForm->Drive), Press(VK_RETURN)}; }, ui::mrOk,
                  "~\\a", "~\\a"},
        RoundTrip{"RootKeepsItsClosingBackslash",
                  [] { return Then(IntoTheList(), {Press(VK_HOME), WaitHighlight("C:\\"), Press(VK_RETURN)}); },
                  ui::mrOk, "C:\\", "~\\a"},
        RoundTrip{"LevelHasNoClosingBackslash",
                  [] {
                    return Then(IntoTheList(),
                                {Press(VK_UP), WaitHighlight(BrowseForm->DirBox.Entries()[1].text),
                                 ClickButton(BrowseForm->BitBtn1)});
                  },
                  ui::mrOk, "~", "~\\a"},
        RoundTrip{"EnterInTheListTakesTheHighlightedSubdirectoryWithoutOpeningIt",
                  [] { return Then(IntoTheList(), {Press(VK_DOWN), WaitHighlight("alpha"), Press(VK_RETURN)}); },
                  ui::mrOk, "~\\a\\alpha", "~\\a"},
        RoundTrip{"LetterInTheListMovesTheHighlight",
                  [] { return Then(IntoTheList(), {Press('O'), WaitHighlight("Other"), Press(VK_RETURN)}); },
                  ui::mrOk, "~\\a\\Other", "~\\a"},
        // c: is the drive shown already, and C the accelerator of Cancel.
        RoundTrip{"LetterInTheDriveSelectorPressesNoButton",
                  [] { return std::vector<Step>{WaitFocus(BrowseForm->Drive), Press('C'), Press(VK_RETURN)}; },
                  ui::mrOk, "~\\a", "~\\a"},
        RoundTrip{"DoubleClickOpensAndRebuilds",
                  [] {
                    return std::vector<Step>{DoubleClickRow("b"), WaitOpened("b"), DoubleClickRow("deep"),
                                             WaitOpened("deep"), Press(VK_RETURN)};
                  },
                  ui::mrOk, "~\\a\\b\\deep", "~\\a\\b\\deep"},
        RoundTrip{"DoubleClickOnALevelOpensIt",
                  [] {
                    return std::vector<Step>{DoubleClickRow(BrowseForm->DirBox.Entries()[1].text),
                                             WaitOpened(BrowseForm->DirBox.Entries()[1].text),
                                             ClickButton(BrowseForm->BitBtn1)};
                  },
                  ui::mrOk, "~", "~"},
        RoundTrip{"AltOPressesOk", [] { return std::vector<Step>{Press('O', VK_MENU)}; }, ui::mrOk, "~\\a", "~\\a"},
        RoundTrip{"CancelButtonAfterOpeningOthers",
                  [] {
                    return std::vector<Step>{DoubleClickRow("b"), WaitOpened("b"), DoubleClickRow("deep"),
                                             WaitOpened("deep"), ClickButton(BrowseForm->BitBtn2)};
                  },
                  ui::mrCancel, kProposed, "~\\a\\b\\deep"},
        RoundTrip{"EscapeAfterOpeningAnother",
                  [] { return std::vector<Step>{DoubleClickRow("b"), WaitOpened("b"), Press(VK_ESCAPE)}; },
                  ui::mrCancel, kProposed, "~\\a\\b"},
        RoundTrip{"EnterOnTheCancelButton",
                  [] {
                    return Then(IntoTheList(), {Press(VK_TAB), WaitFocus(BrowseForm->BitBtn1), Press(VK_TAB),
                                                WaitFocus(BrowseForm->BitBtn2), Press(VK_RETURN)});
                  },
                  ui::mrCancel, kProposed, "~\\a"},
        // From the list: Wine's combo box keeps Alt+F4 to itself.
        RoundTrip{"AltF4IsCancel", [] { return Then(IntoTheList(), {Press(VK_F4, VK_MENU)}); }, ui::mrCancel,
                  kProposed, "~\\a"},
        RoundTrip{"EnterWithTheDriveListDroppedOnlyClosesIt",
                  [] {
                    return std::vector<Step>{Press(VK_F4), WaitDropped(true), Press(VK_RETURN), WaitDropped(false),
                                             Press(VK_ESCAPE)};
                  },
                  ui::mrCancel, kProposed, "~\\a"},
        RoundTrip{"EscapeWithTheDriveListDroppedOnlyClosesIt",
                  [] {
                    return std::vector<Step>{Press(VK_F4), WaitDropped(true), Press(VK_ESCAPE), WaitDropped(false),
                                             Press(VK_RETURN)};
                  },
                  ui::mrOk, "~\\a", "~\\a"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------- between showings

TEST_F(BrowseTest, LooksAndFirstPlaceThenWhereItWasLeft) {
  RECT first{}, client{}, second{};
  std::string caption;
  LONG_PTR style = 0;
  bool drive_focused = false;
  EXPECT_EQ(Browse({Do([&] {
                      HWND dialog = browse_->Handle();
                      GetWindowRect(dialog, &first);
                      GetClientRect(dialog, &client);
                      caption = browse_->Caption();
                      style = GetWindowLongPtrA(dialog, GWL_STYLE);
                      drive_focused = browse_->Drive.Focused();
                      SetWindowPos(dialog, nullptr, 300, 250, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                    }),
                    Press(VK_ESCAPE)}),
            ui::mrCancel);
  EXPECT_EQ(first.left, 200);
  EXPECT_EQ(first.top, 104);
  EXPECT_EQ(client.right, 171);
  EXPECT_EQ(client.bottom, 187);
  EXPECT_EQ(caption, "Browse");
  EXPECT_EQ(style & WS_SYSMENU, 0);
  EXPECT_TRUE(drive_focused);

  EXPECT_EQ(Browse({Do([&] { GetWindowRect(browse_->Handle(), &second); }), Press(VK_ESCAPE)}), ui::mrCancel);
  EXPECT_EQ(second.left, 300);
  EXPECT_EQ(second.top, 250);
}

// The second Browse opens at the directory and row where the first was
// left, whatever Dir says meanwhile.
TEST_F(BrowseTest, SecondBrowseStartsWhereTheFirstWasLeft) {
  EXPECT_EQ(Browse({DoubleClickRow("b"), WaitOpened("b"), Press(VK_DOWN), WaitHighlight("deep"), Press(VK_RETURN)}),
            ui::mrOk);
  EXPECT_EQ(setup_->Dir.Text(), start_ + "\\b\\deep");
  setup_->Dir.SetText(start_ + "\\zed");

  std::string opened, highlighted;
  EXPECT_EQ(Browse({Do([&] {
                      opened = browse_->DirBox.Directory();
                      highlighted = browse_->DirBox.GetItemPath(browse_->DirBox.ItemIndex());
                    }),
                    Press(VK_RETURN)}),
            ui::mrOk);
  EXPECT_EQ(opened, start_ + "\\b");
  EXPECT_EQ(highlighted, start_ + "\\b\\deep");
  EXPECT_EQ(setup_->Dir.Text(), start_ + "\\b\\deep");
}

// A relative directory typed after browsing lands below the directory the
// dialog opened last, even when the dialog was cancelled.
TEST_F(BrowseTest, RelativeDirInstallsBelowTheDirectoryLastOpened) {
  std::string source = WriteFile(exe_dir_ / "readme.src", "read me first");
  std::unique_ptr<host::FileSystem> files = host::MakeNativeFileSystem();
  archive::WriteArchive(*files, exe_dir_ / "Setup.pak",
                        {{"C:\\Tiny\\readme.txt", source,
                          archive::EncodeDosStamp(host::LocalTime{2021, 3, 4, 5, 6, 8}).value(), 13}},
                        archive::WriterOptions{});

  EXPECT_EQ(Browse({DoubleClickRow("b"), WaitOpened("b"), Press(VK_ESCAPE)}), ui::mrCancel);
  setup_->Dir.SetText("rel\\inst");
  SendMessageA(setup_->InstallBtn.Handle(), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !boxes_.empty(); }));
  EXPECT_EQ(boxes_[0].text, "Program has been installed. Do you want to quit Setup now ?");
  EXPECT_EQ(ReadFile(start_ + "\\b\\rel\\inst\\readme.txt"), "read me first");
  EXPECT_FALSE(Exists(start_ + "\\rel"));
}

// --------------------------------------------------------------- the drives

// Every drive as its lower-case letter and a colon, with the volume label
// in brackets where there is one; the current directory's drive chosen.
TEST_F(BrowseTest, DriveSelectorListsEveryDrive) {
  std::vector<std::string> items;
  std::string chosen;
  EXPECT_EQ(Browse({Do([&] {
                      items = browse_->Drive.Items();
                      HWND box = browse_->Drive.Handle();
                      auto at = SendMessageA(box, CB_GETCURSEL, 0, 0);
                      char text[MAX_PATH + 8] = {};
                      if (at >= 0 && SendMessageA(box, CB_GETLBTEXTLEN, at, 0) < static_cast<LRESULT>(sizeof text))
                        SendMessageA(box, CB_GETLBTEXT, at, reinterpret_cast<LPARAM>(text));
                      chosen = text;
                    }),
                    Press(VK_ESCAPE)}),
            ui::mrCancel);

  std::vector<std::string> expected;
  DWORD drives = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(drives & (1u << i))) continue;
    std::string root = std::string(1, static_cast<char>('A' + i)) + ":\\";
    std::string item = std::string(1, static_cast<char>('a' + i)) + ":";
    UINT type = GetDriveTypeA(root.c_str());
    char label[MAX_PATH + 1] = {};
    if ((type == DRIVE_FIXED || type == DRIVE_CDROM || type == DRIVE_RAMDISK) &&
        GetVolumeInformationA(root.c_str(), label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0) &&
        label[0] != '\0')
      item += std::string(" [") + label + "]";
    if (type != DRIVE_REMOTE) expected.push_back(item);
  }
  items.erase(std::remove_if(items.begin(), items.end(),
                             [](const std::string& item) {
                               return GetDriveTypeA((item.substr(0, 2) + "\\").c_str()) == DRIVE_REMOTE;
                             }),
              items.end());
  EXPECT_EQ(items, expected);
  EXPECT_EQ(chosen.substr(0, 2), "c:");
  EXPECT_EQ(browse_->Drive.Drive(), 'c');
}

// A drive that cannot be entered: the application's failure box, and the
// selector and the list stay at the drive and directory shown before. The
// drive appears after start-up, before the dialog is first shown.
TEST_F(BrowseTest, UnreadableDriveReportsAndGoesBack) {
  DeadDrive dead(tree_.Path() + "\\no such directory");
  char letter = static_cast<char>(dead.Letter() - 'A' + 'a');
  std::vector<std::string> items;
  std::string chosen, opened;
  bool still_open = false;
  EXPECT_EQ(Browse({Do([&] { items = browse_->Drive.Items(); }), Press(static_cast<WORD>(dead.Letter())),
                    WaitUntil([&] { return !boxes_.empty(); }), Do([&] {
                      still_open = IsWindowVisible(browse_->Handle()) != FALSE;
                      HWND box = browse_->Drive.Handle();
                      auto at = SendMessageA(box, CB_GETCURSEL, 0, 0);
                      char text[MAX_PATH + 8] = {};
                      if (at >= 0 && SendMessageA(box, CB_GETLBTEXTLEN, at, 0) < static_cast<LRESULT>(sizeof text))
                        SendMessageA(box, CB_GETLBTEXT, at, reinterpret_cast<LPARAM>(text));
                      chosen = text;
                      opened = browse_->DirBox.Directory();
                    }),
                    Press(VK_RETURN)}),
            ui::mrOk);
  EXPECT_NE(std::find(items.begin(), items.end(), std::string(1, letter) + ":"), items.end());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].title, "Setup");
  EXPECT_EQ(boxes_[0].type, ui::TMsgDlgType::mtError);
  EXPECT_EQ(boxes_[0].buttons, ui::TMsgDlgButtons::mbOK);
  EXPECT_FALSE(boxes_[0].text.empty());
  EXPECT_TRUE(still_open);
  EXPECT_EQ(chosen.substr(0, 2), "c:");
  EXPECT_EQ(browse_->Drive.Drive(), 'c');
  EXPECT_EQ(opened, start_);
  EXPECT_EQ(setup_->Dir.Text(), start_);
  EXPECT_EQ(CurrentDir(), start_);
}

}  // namespace
