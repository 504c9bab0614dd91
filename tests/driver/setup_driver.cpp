// Drives the real setup.exe from outside, as a person would: finds its
// windows by class and title, types into the directory edit, clicks the
// buttons, answers the boxes, and checks what ends up on disk.
//
//   setup_driver install SETUP_EXE
//       a full install of a two-volume package made here; exit 0 when every
//       file arrived with its data and time and nothing else was written
//   setup_driver browse SETUP_EXE
//       an install into a directory picked in the browse dialog: Browse,
//       a double click on a directory with the mouse, OK, Install; exit 0
//       when the files arrived there
//   setup_driver plant SETUP_EXE DLL_DIR
//       starts setup.exe beside DLLs named like system DLLs (from DLL_DIR)
//       and fails when it loaded any of them
//   setup_driver drive SETUP_DIR [--dir D] [--ready FILE --go FILE]
//                      [--browse-ready FILE --browse-go FILE] [--bands FILE]
//       one install of the package in SETUP_DIR with the proposed directory
//       (or D); with --ready, writes the window's screen rectangle to FILE
//       once the window is filled in and waits for the file --go before
//       going on; with --browse-ready, then opens the browse dialog, does
//       the same with it and cancels it; then clicks Install. With --bands,
//       first writes where the window's title bar and its gradient bands
//       should show (see WriteCaptionBands), for checking a screenshot
//   setup_driver texts SETUP_DIR NAME_FILE [--ready FILE --go FILE]
//       starts the package in SETUP_DIR with /LOG=SETUP_DIR\setup.log and
//       checks, through the wide calls, that its window's caption and
//       information show the name in NAME_FILE (UTF-8) exactly; with
//       --ready, hands the window over for a screenshot first; then Exit
//   setup_driver load-libraries NAME...
//       loads each DLL by its bare name, as a program without protection
//       would (the planting test's control)
//
// Paths may be given in Unix form; they are taken as drive Z:.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/dos_time.h"
#include "archive/writer.h"
#include "caption/caption_logic.h"
#include "platform/error.h"
#include "platform/host_fs.h"
#include "platform/wide_text.h"
#include "tests/window_probe.h"

namespace fs = std::filesystem;

namespace {

const char kLayerClass[] = "SetupLayerWindow";
const char kDiskPromptStart[] = "Please insert disk ";
const char kDiskPromptEnd[] = " and click OK to continue.";
const char kInstalled[] = "Program has been installed. Do you want to quit Setup now ?";
const char kMarkerSuffix[] = ".marker";

// A failed check; main prints it and exits with 1.
struct Failure : host::Error {
  using host::Error::Error;
};

void Check(bool condition, const std::string& what) {
  if (!condition) throw Failure(what);
}

void Say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

std::string WindowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

bool Same(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

// A point in time some milliseconds from now.
class Deadline {
 public:
  explicit Deadline(ULONGLONG ms) : FEnd(GetTickCount64() + ms) {}
  bool Passed() const { return GetTickCount64() > FEnd; }
  DWORD Left() const {
    ULONGLONG now = GetTickCount64();
    return now >= FEnd ? 0 : static_cast<DWORD>(FEnd - now);
  }

 private:
  ULONGLONG FEnd;
};

// Polls until found() gives a window, or fails with what after ms.
HWND WaitFor(const std::function<HWND()>& found, ULONGLONG ms, const std::string& what) {
  Deadline deadline(ms);
  for (;;) {
    if (HWND window = found()) return window;
    Check(!deadline.Passed(), "timed out waiting for " + what);
    Sleep(20);
  }
}

// A directory below the temporary directory, removed with its content.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    FPath = fs::path(temp) / (prefix + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount64()));
    fs::create_directories(FPath);
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& Path() const { return FPath; }

 private:
  fs::path FPath;
};

void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  HANDLE file = CreateFileA(path.string().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  Check(file != INVALID_HANDLE_VALUE, "cannot create " + path.string());
  DWORD written = 0;
  bool done = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
  CloseHandle(file);
  Check(done, "cannot write " + path.string());
}

std::string ReadBytes(const fs::path& path) {
  HANDLE file = CreateFileA(path.string().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  Check(file != INVALID_HANDLE_VALUE, "cannot open " + path.string());
  std::string bytes(static_cast<std::size_t>(GetFileSize(file, nullptr)), '\0');
  DWORD read = 0;
  bool done = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                                read == bytes.size());
  CloseHandle(file);
  Check(done, "cannot read " + path.string());
  return bytes;
}

// Names directly in a directory, sorted.
std::vector<std::string> NamesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Join(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// ------------------------------------------------------------ the windows

using window_probe::Child;
using window_probe::Children;
using window_probe::ClassOf;
using window_probe::TextOf;
using window_probe::TopWindows;

// A message box: its title, its text and its buttons.
struct Box {
  HWND window = nullptr;
  std::string title, text;
};

// The message box the process shows now, if any.
Box FindBox(DWORD process) {
  for (HWND window : TopWindows(process)) {
    if (ClassOf(window) != kLayerClass) continue;
    std::string title = TextOf(window);
    if (title != "Information" && title != "Error") continue;
    HWND label = Child(window, "Static");
    if (label != nullptr) return {window, title, TextOf(label)};
  }
  return {};
}

// Clicks a button the way its owner sees a click, without waiting for what
// the click starts (it may open a modal box).
void Click(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

// Presses the button of a box and waits until the box has gone.
void Answer(const Box& box, const char* button_text) {
  HWND button = Child(box.window, "Button", button_text);
  Check(button != nullptr, "no button " + std::string(button_text) + " on the box \"" + box.text + "\"");
  Click(button);
  WaitFor([&] { return IsWindowVisible(box.window) ? nullptr : box.window; }, 10000,
          "the box \"" + box.text + "\" to close");
}

// Writes a window's screen rectangle ("left top width height") to ready,
// once it is painted, and waits until the file go exists.
void HandOver(HWND window, const std::string& ready, const std::string& go) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  RECT rect;
  GetWindowRect(window, &rect);
  WriteBytes(ready, std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
                        std::to_string(rect.right - rect.left) + " " + std::to_string(rect.bottom - rect.top) + "\n");
  WaitFor([&]() -> HWND { return fs::exists(go) ? window : nullptr; }, 60000, go);
}

// Moves the mouse to a screen point and double-clicks the left button there.
// Every press and release carries the point too: a pointer move that the
// display reports late (Wine turns its events into moves of its own) can
// come in between, and a click without a point lands where that move went.
void DoubleClickAt(POINT at) {
  INPUT inputs[5] = {};
  const DWORD flags[5] = {0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
  for (int i = 0; i < 5; ++i) {
    inputs[i].type = INPUT_MOUSE;
    inputs[i].mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    inputs[i].mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    inputs[i].mi.dwFlags = flags[i] | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  }
  Check(SendInput(5, inputs, sizeof(INPUT)) == 5, "the mouse input was refused");
}

// ---------------------------------------------------------- the process

class Process {
 public:
  Process(const fs::path& exe, const fs::path& current_dir, const std::string& arguments = std::string()) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string command = "\"" + exe.string() + "\"" + arguments;
    Check(CreateProcessA(exe.string().c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                         current_dir.string().c_str(), &startup, &FInfo),
          "cannot start " + exe.string() + " (error " + std::to_string(GetLastError()) + ")");
  }
  // A process still running at the end of a failed check is ended.
  ~Process() {
    if (WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(FInfo.hProcess, 99);
      WaitForSingleObject(FInfo.hProcess, 10000);
    }
    CloseHandle(FInfo.hThread);
    CloseHandle(FInfo.hProcess);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  DWORD Id() const { return FInfo.dwProcessId; }
  bool Running() const { return WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT; }
  // The exit code once the process has ended; fails after ms.
  DWORD WaitExit(DWORD ms) const {
    Check(WaitForSingleObject(FInfo.hProcess, ms) == WAIT_OBJECT_0, "the program did not end");
    DWORD code = 0;
    GetExitCodeProcess(FInfo.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION FInfo{};
};

// Waits for the setup window to be filled in from Setup.inf (its caption
// then ends in " setup"); fails on an error box, or when also_check fails.
HWND WaitForSetupWindow(const Process& setup, const std::function<void()>& also_check = [] {}) {
  return WaitFor(
      [&]() -> HWND {
        also_check();
        Box box = FindBox(setup.Id());
        Check(box.title != "Error", "error box: " + box.text);
        Check(setup.Running(), "setup.exe ended before showing its window");
        for (HWND window : TopWindows(setup.Id())) {
          std::string title = TextOf(window);
          if (ClassOf(window) == kLayerClass && title.size() >= 6 && title.compare(title.size() - 6, 6, " setup") == 0)
            return window;
        }
        return nullptr;
      },
      30000, "the setup window");
}

// Clicks Browse on the setup window; returns the browse dialog once it is shown.
HWND OpenBrowse(const Process& setup, HWND window) {
  HWND browse = Child(window, "Button", "&Browse");
  Check(browse != nullptr, "no Browse button");
  Click(browse);
  return WaitFor(
      [&]() -> HWND {
        for (HWND top : TopWindows(setup.Id()))
          if (ClassOf(top) == kLayerClass && TextOf(top) == "Browse") return top;
        return nullptr;
      },
      30000, "the browse dialog");
}

// Clicks Install and answers the boxes until the program ends: OK to every
// disk prompt, Yes to the completion question. Returns the disk prompts'
// texts in order.
std::vector<std::string> InstallAndQuit(const Process& setup, HWND window) {
  HWND install = Child(window, "Button", "&Install");
  Check(install != nullptr, "no Install button");
  Click(install);
  std::vector<std::string> prompts;
  bool asked = false;
  Deadline deadline(120000);
  while (setup.Running()) {
    Check(!deadline.Passed(), "timed out during the install");
    Box box = FindBox(setup.Id());
    if (box.window == nullptr) {
      Sleep(20);
      continue;
    }
    Check(box.title != "Error", "error box: " + box.text);
    if (box.text == kInstalled) {
      Check(!asked, "asked twice whether to quit");
      asked = true;
      Say("answering Yes to \"" + box.text + "\"");
      Answer(box, "&Yes");
    } else if (box.text.rfind(kDiskPromptStart, 0) == 0) {
      prompts.push_back(box.text);
      Say("answering OK to \"" + box.text + "\"");
      Answer(box, "OK");
    } else {
      throw Failure("unexpected box \"" + box.title + "\": " + box.text);
    }
  }
  Check(asked, "setup.exe ended without asking whether to quit");
  return prompts;
}

// ------------------------------------------------------------- install

struct SampleFile {
  std::string name, data;
  host::LocalTime modified;
};

std::string NoiseBytes(std::size_t size) {
  std::string bytes(size, '\0');
  unsigned state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

int RunInstall(const fs::path& setup_exe) {
  ScratchDir work("setup_install_");
  fs::path dist = work.Path() / "dist", sources = work.Path() / "sources";
  fs::path target = work.Path() / "target" / "Program Files" / "Tiny Notes";
  fs::create_directories(dist);
  Check(CopyFileA(setup_exe.string().c_str(), (dist / "setup.exe").string().c_str(), FALSE) != 0,
        "cannot copy " + setup_exe.string());
  WriteBytes(dist / "Setup.inf",
             "[Setup]\r\nName=Tiny Notes\r\nCopyright=Example Software Ltd\r\nDir=C:\\Proposed\\Tiny Notes\r\n");

  // The middle file does not compress and is larger than a volume, so that
  // it continues on the second disk.
  const std::vector<SampleFile> files{{"readme.txt", "Tiny Notes\r\nRead me first.\r\n", {2021, 3, 4, 5, 6, 8}},
                                      {"notes.bin", NoiseBytes(70000), {2019, 12, 31, 23, 59, 58}},
                                      {"license.txt", "Free to use.\r\n", {2000, 2, 29, 12, 0, 0}}};
  auto host = host::MakeNativeFileSystem();
  std::vector<archive::WriterEntry> entries;
  for (const SampleFile& file : files) {
    WriteBytes(sources / file.name, file.data);
    entries.push_back({"C:\\Src\\Tiny Notes\\" + file.name, (sources / file.name).string(),
                       archive::EncodeDosStamp(file.modified).value(), static_cast<std::int64_t>(file.data.size())});
  }
  archive::WriterOptions options;
  options.volume_size = 50000;
  auto written = archive::WriteArchive(*host, (dist / "Setup.pak").string(), entries, options);
  Check(written.volumes.size() == 2, "the package has " + std::to_string(written.volumes.size()) + " volumes, not 2");

  // Started from another directory: everything it reads is beside itself.
  Process setup(dist / "setup.exe", work.Path());
  HWND window = WaitForSetupWindow(setup);
  Check(TextOf(window) == "Tiny Notes setup", "caption \"" + TextOf(window) + "\"");
  HWND label = Child(window, "Static");
  Check(label != nullptr && TextOf(label) ==
                                "This program is about to install Tiny Notes on your computer.This software is "
                                "copyrighted by Example Software Ltd. Please click on Install to continue, or click "
                                "on Exit to quit.",
        "information text \"" + (label ? TextOf(label) : std::string()) + "\"");
  HWND edit = Child(window, "Edit");
  Check(edit != nullptr, "no directory edit");
  Check(TextOf(edit) == "C:\\Proposed\\Tiny Notes", "proposed directory \"" + TextOf(edit) + "\"");

  Say("typing " + target.string());
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(target.string().c_str()));
  std::vector<std::string> prompts = InstallAndQuit(setup, window);
  Check(prompts == std::vector<std::string>{"Please insert disk 2 and click OK to continue."},
        "disk prompts: " + Join(prompts));
  DWORD code = setup.WaitExit(30000);
  Check(code == 0, "setup.exe ended with " + std::to_string(code));

  for (const SampleFile& file : files) {
    fs::path path = target / file.name;
    Check(fs::is_regular_file(path), "not restored: " + path.string());
    Check(ReadBytes(path) == file.data, "wrong data in " + path.string());
    std::int32_t age = archive::FileAge(*host, path.string());
    Check(age == archive::EncodeDosStamp(file.modified).value(), "wrong time on " + path.string());
  }
  Check(NamesIn(target) == std::vector<std::string>{"license.txt", "notes.bin", "readme.txt"},
        "the target holds " + Join(NamesIn(target)));
  Check(NamesIn(dist) == std::vector<std::string>{"Setup.002", "Setup.inf", "Setup.pak", "setup.exe"},
        "beside setup.exe: " + Join(NamesIn(dist)));
  Check(NamesIn(work.Path()) == std::vector<std::string>{"dist", "sources", "target"},
        "in the current directory: " + Join(NamesIn(work.Path())));
  Say("installed 3 files into " + target.string());
  return 0;
}

// -------------------------------------------------------------- browse

int RunBrowse(const fs::path& setup_exe) {
  ScratchDir work("setup_browse_");
  fs::path dist = work.Path() / "dist", sources = work.Path() / "sources", start = work.Path() / "start";
  fs::path chosen = start / "Tiny Notes";
  fs::create_directories(dist);
  fs::create_directories(chosen / "docs");
  Check(CopyFileA(setup_exe.string().c_str(), (dist / "setup.exe").string().c_str(), FALSE) != 0,
        "cannot copy " + setup_exe.string());
  fs::path proposed = work.Path() / "proposed";
  WriteBytes(dist / "Setup.inf", "[Setup]\r\nName=Tiny Notes\r\nDir=" + proposed.string() + "\r\n");
  const std::vector<SampleFile> files{{"readme.txt", "Tiny Notes\r\nRead me first.\r\n", {2021, 3, 4, 5, 6, 8}},
                                      {"license.txt", "Free to use.\r\n", {2000, 2, 29, 12, 0, 0}}};
  auto host = host::MakeNativeFileSystem();
  std::vector<archive::WriterEntry> entries;
  for (const SampleFile& file : files) {
    WriteBytes(sources / file.name, file.data);
    entries.push_back({"C:\\Src\\Tiny Notes\\" + file.name, (sources / file.name).string(),
                       archive::EncodeDosStamp(file.modified).value(), static_cast<std::int64_t>(file.data.size())});
  }
  archive::WriteArchive(*host, (dist / "Setup.pak").string(), entries, archive::WriterOptions{});

  // The dialog opens at the directory the program was started in.
  Process setup(dist / "setup.exe", start);
  HWND window = WaitForSetupWindow(setup);
  HWND edit = Child(window, "Edit");
  Check(edit != nullptr, "no directory edit");
  HWND dialog = OpenBrowse(setup, window);
  HWND list = Child(dialog, "ListBox");
  Check(list != nullptr, "no directory list in the browse dialog");
  auto row_of = [&](const char* name) {
    return SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
  };
  LRESULT row = row_of("Tiny Notes");
  Check(row != LB_ERR, "the browse dialog does not list Tiny Notes");
  RECT rect{};
  SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
  POINT at{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  ClientToScreen(list, &at);
  Say("double clicking Tiny Notes in the browse dialog");
  DoubleClickAt(at);
  // Opened, the directory lists its own subdirectory.
  WaitFor([&]() -> HWND { return row_of("docs") != LB_ERR ? list : nullptr; }, 10000, "Tiny Notes to open");
  Answer({dialog, "Browse", "the browse dialog"}, "&OK");
  Check(Same(TextOf(edit), chosen.string()), "browsed directory \"" + TextOf(edit) + "\"");

  InstallAndQuit(setup, window);
  DWORD code = setup.WaitExit(30000);
  Check(code == 0, "setup.exe ended with " + std::to_string(code));
  for (const SampleFile& file : files) {
    fs::path path = chosen / file.name;
    Check(fs::is_regular_file(path) && ReadBytes(path) == file.data, "not restored: " + path.string());
  }
  Check(NamesIn(chosen) == std::vector<std::string>{"docs", "license.txt", "readme.txt"},
        "the chosen directory holds " + Join(NamesIn(chosen)));
  Check(!fs::exists(proposed), "the proposed directory was made too");
  Say("installed 2 files into " + chosen.string());
  return 0;
}

// --------------------------------------------------------------- plant

// DLL names that a marker was written for, in a directory.
std::vector<std::string> Markers(const fs::path& dir) {
  std::vector<std::string> found;
  for (const std::string& name : NamesIn(dir))
    if (name.size() > sizeof kMarkerSuffix - 1 &&
        name.compare(name.size() - (sizeof kMarkerSuffix - 1), std::string::npos, kMarkerSuffix) == 0)
      found.push_back(name.substr(0, name.size() - (sizeof kMarkerSuffix - 1)));
  return found;
}

int RunPlant(const fs::path& setup_exe, const fs::path& dll_dir) {
  ScratchDir work("setup_plant_");
  fs::path dist = work.Path() / "dist", control = work.Path() / "control";
  fs::create_directories(dist);
  fs::create_directories(control);
  std::vector<std::string> names;
  for (const std::string& name : NamesIn(dll_dir)) {
    if (fs::path(name).extension() != ".dll") continue;
    names.push_back(name);
    fs::copy_file(dll_dir / name, dist / name);
    fs::copy_file(dll_dir / name, control / name);
  }
  Check(!names.empty(), "no DLL in " + dll_dir.string());
  Check(CopyFileA(setup_exe.string().c_str(), (dist / "setup.exe").string().c_str(), FALSE) != 0,
        "cannot copy " + setup_exe.string());

  // Controls. A planted DLL that the system replaces by its own copy even
  // when asked for by full path can never be caught here; say which.
  for (const std::string& name : names) {
    HMODULE module = LoadLibraryA((control / name).string().c_str());
    if (module != nullptr) FreeLibrary(module);
  }
  std::vector<std::string> loadable = Markers(control), never;
  for (const std::string& name : names) {
    if (std::find(loadable.begin(), loadable.end(), name) == loadable.end()) never.push_back(name);
    fs::remove(control / (name + kMarkerSuffix));
  }
  if (!never.empty()) Say("note: the system loads its own copy even by full path of " + Join(never));
  // A program without protection, loading each by bare name from its own
  // folder, takes the planted copies.
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  fs::copy_file(self, control / "victim.exe");
  std::string arguments = " load-libraries";
  for (const std::string& name : names) arguments += " " + name;
  {
    Process victim(control / "victim.exe", control, arguments);
    Check(victim.WaitExit(30000) == 0, "the control program failed");
  }
  std::vector<std::string> taken = Markers(control);
  Say("a program without protection takes the planted " + Join(taken));
  Check(!taken.empty(), "no planted DLL is ever taken here, so this test cannot see anything");

  WriteBytes(dist / "Setup.inf", "[Setup]\r\nName=Tiny Notes\r\nDir=C:\\Tiny Notes\r\n");
  // Started from its own folder, as a double click in a download folder does.
  Process setup(dist / "setup.exe", dist);
  auto none_loaded = [&] {
    std::vector<std::string> planted = Markers(dist);
    Check(planted.empty(), "setup.exe loaded the planted " + Join(planted));
  };
  HWND window = WaitForSetupWindow(setup, none_loaded);
  HWND exit = Child(window, "Button", "&Exit");
  Check(exit != nullptr, "no Exit button");
  Click(exit);
  // Left with Exit before installing: cancelled.
  DWORD code = setup.WaitExit(30000);
  Check(code == 2, "setup.exe ended with " + std::to_string(code));
  none_loaded();
  Say("setup.exe loaded none of " + Join(names));
  return 0;
}

// --------------------------------------------------------------- drive

std::string HexRgb(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", static_cast<unsigned>(GetRValue(rgb)),
                static_cast<unsigned>(GetGValue(rgb)), static_cast<unsigned>(GetBValue(rgb)));
  return text;
}

// Where the setup window's title bar lies and what its gradient shows, laid
// out by the caption logic with this system's metrics for the window's
// border (sizeable, system menu only) and the setup window's colours: the
// line "caption LEFT TOP RIGHT BOTTOM" in window coordinates, then one line
// "active X0 X1 #RRGGBB" per band of the active gradient and one line
// "inactive X0 X1 #RRGGBB" per band of the inactive one.
void WriteCaptionBands(HWND window, const std::string& file) {
  caption::LayoutInput in{};
  in.metrics = {GetSystemMetrics(SM_CYCAPTION), GetSystemMetrics(SM_CXDLGFRAME),  GetSystemMetrics(SM_CYDLGFRAME),
                GetSystemMetrics(SM_CXSIZE),    GetSystemMetrics(SM_CYSIZE),      GetSystemMetrics(SM_CXFRAME),
                GetSystemMetrics(SM_CYFRAME),   GetSystemMetrics(SM_CYSMCAPTION), GetSystemMetrics(SM_CXSMSIZE)};
  RECT rect;
  GetWindowRect(window, &rect);
  in.windowWidth = rect.right - rect.left;
  in.iconic = false;
  in.borderStyle = caption::bsSizeable;
  in.designing = false;
  in.formBorderIcons = caption::biSystemMenu;
  const caption::Rect bar = caption::ComputeLayout(in).caption;
  std::string text = "caption " + std::to_string(bar.Left) + " " + std::to_string(bar.Top) + " " +
                     std::to_string(bar.Right) + " " + std::to_string(bar.Bottom) + "\n";
  const struct {
    const char* state;
    std::uint32_t begin, end;
  } gradients[] = {{"active", RGB(0, 0, 128), RGB(0, 0, 255)}, {"inactive", RGB(128, 128, 128), RGB(192, 192, 192)}};
  for (const auto& gradient : gradients)
    for (const caption::Band& band : caption::GradientBands(bar, gradient.begin, gradient.end, 64))
      text += std::string(gradient.state) + " " + std::to_string(band.x0) + " " + std::to_string(band.x1) + " " +
              HexRgb(band.rgb) + "\n";
  WriteBytes(file, text);
}

int RunDrive(const fs::path& setup_dir, const std::string& dir, const std::string& ready, const std::string& go,
             const std::string& browse_ready, const std::string& browse_go, const std::string& bands) {
  Process setup(setup_dir / "setup.exe", setup_dir);
  HWND window = WaitForSetupWindow(setup);
  HWND edit = Child(window, "Edit");
  Check(edit != nullptr, "no directory edit");
  if (!dir.empty()) SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(dir.c_str()));
  std::string target = TextOf(edit);
  if (!bands.empty()) WriteCaptionBands(window, bands);
  if (!ready.empty()) HandOver(window, ready, go);
  if (!browse_ready.empty()) {
    HWND dialog = OpenBrowse(setup, window);
    HandOver(dialog, browse_ready, browse_go);
    Answer({dialog, "Browse", "the browse dialog"}, "&Cancel");
  }
  InstallAndQuit(setup, window);
  DWORD code = setup.WaitExit(30000);
  Check(code == 0, "setup.exe ended with " + std::to_string(code));
  Say("installed into " + target);
  return 0;
}

int RunTexts(const fs::path& setup_dir, const fs::path& name_file, const std::string& ready, const std::string& go) {
  std::string name = ReadBytes(name_file);
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  const std::wstring wide_name = host::Utf8ToWide(name);
  Process setup(setup_dir / "setup.exe", setup_dir, " /LOG=" + (setup_dir / "setup.log").string());
  HWND window = WaitForSetupWindow(setup);
  HWND label = Child(window, "Static");
  Check(label != nullptr, "no information label");
  const std::wstring caption = window_probe::WideTextOf(window), information = window_probe::WideTextOf(label);
  Check(caption == wide_name + L" setup", "the caption is \"" + host::WideToUtf8(caption) + "\"");
  Check(information.find(L"install " + wide_name + L" on your computer") != std::wstring::npos &&
            information.find(L"copyrighted by " + wide_name + L".") != std::wstring::npos,
        "the information is \"" + host::WideToUtf8(information) + "\"");
  if (!ready.empty()) HandOver(window, ready, go);
  HWND exit = Child(window, "Button", "&Exit");
  Check(exit != nullptr, "no Exit button");
  Click(exit);
  setup.WaitExit(30000);
  Say("shown: " + host::WideToUtf8(caption));
  return 0;
}

int RunLoadLibraries(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    HMODULE module = LoadLibraryA(argv[i]);
    if (module != nullptr) FreeLibrary(module);
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: setup_driver install SETUP_EXE\n"
               "       setup_driver browse SETUP_EXE\n"
               "       setup_driver plant SETUP_EXE DLL_DIR\n"
               "       setup_driver drive SETUP_DIR [--dir D] [--ready FILE --go FILE]\n"
               "                          [--browse-ready FILE --browse-go FILE] [--bands FILE]\n"
               "       setup_driver texts SETUP_DIR NAME_FILE [--ready FILE --go FILE]\n"
               "       setup_driver load-libraries NAME...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  try {
    if (command == "install" && argc == 3) return RunInstall(WindowsPath(argv[2]));
    if (command == "browse" && argc == 3) return RunBrowse(WindowsPath(argv[2]));
    if (command == "plant" && argc == 4) return RunPlant(WindowsPath(argv[2]), WindowsPath(argv[3]));
    if (command == "load-libraries") return RunLoadLibraries(argc, argv);
    if (command == "texts" && (argc == 4 || argc == 8)) {
      std::string ready, go;
      if (argc == 8 && std::string(argv[4]) == "--ready" && std::string(argv[6]) == "--go")
        ready = WindowsPath(argv[5]), go = WindowsPath(argv[7]);
      else if (argc == 8)
        return Usage();
      return RunTexts(WindowsPath(argv[2]), WindowsPath(argv[3]), ready, go);
    }
    if (command == "drive" && argc >= 3) {
      std::string dir, ready, go, browse_ready, browse_go, bands;
      for (int i = 3; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--dir") dir = argv[i + 1];
        else if (option == "--ready") ready = WindowsPath(argv[i + 1]);
        else if (option == "--go") go = WindowsPath(argv[i + 1]);
        else if (option == "--browse-ready") browse_ready = WindowsPath(argv[i + 1]);
        else if (option == "--browse-go") browse_go = WindowsPath(argv[i + 1]);
        else if (option == "--bands") bands = WindowsPath(argv[i + 1]);
        else return Usage();
      }
      if ((argc - 3) % 2 != 0 || ready.empty() != go.empty() || browse_ready.empty() != browse_go.empty())
        return Usage();
      return RunDrive(WindowsPath(argv[2]), dir, ready, go, browse_ready, browse_go, bands);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "FAILED: %s\n", error.what());
    return 1;
  }
  return Usage();
}
