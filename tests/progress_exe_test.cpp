// Progress=1 in the real setup.exe's window, read back from the screen:
// while the files are restored, the "Setup informations:" box shows the
// file being written and a bar of the bytes done, which grows from volume
// to volume; Install and Browse are disabled meanwhile, and the window
// looks as before once the install is over. Exit, Alt+F4 and the title
// bar's close ask whether to stop: Yes stops the restore (cancelled, exit
// code 2, no file half-written), No lets it finish.
//
// The install is looked at while it waits for an answer (a disk request,
// the stop question), so what the screen shows cannot change meanwhile.
// With SETUP_TEST_SHOTS naming a directory, every look is saved there as a
// BMP file of the setup window.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/window/progress_layout.h"
#include "archive/dos_time.h"
#include "archive/writer.h"
#include "log_support.h"
#include "packed_file.h"
#include "screenshot.h"
#include "setup_process.h"
#include "test_support.h"
#include "window_probe.h"

namespace {

using screenshot::Screenshot;
using setup_process::ProgramDir;
using setup_process::SetupProcess;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;
using window_probe::Child;
using window_probe::Children;
using window_probe::ClassOf;
using window_probe::TextOf;

const char kName[] = "Progress Test";
const char kStopQuestion[] = "Do you want to stop installing Progress Test?";
const char kInstalled[] = "Program has been installed. Do you want to quit Setup now ?";
const char kLayerClass[] = "SetupLayerWindow";
const char kLongFolder[] = "data\\Sound samples recorded in the studio in May";
const host::LocalTime kTime{2024, 5, 1, 12, 0, 0};
// Inside the bar's one-pixel edge.
constexpr int kBarInside = kProgressBarPlace.Width - 2;

// What the setup window shows of an install's progress.
struct Look {
  // The information text and the file's line: shown, and with text on the
  // screen.
  bool information = false, information_inked = false;
  bool file_line = false, file_line_inked = false;
  std::string file_text;
  bool bar = false;
  // The bar's filled pixels on its middle row: highlight from the left,
  // the window colour after; -1 when the row is anything else.
  int filled = -1;
  bool install_enabled = false, browse_enabled = false;
};

std::ostream& operator<<(std::ostream& out, const Look& look) {
  return out << "information " << look.information << " inked " << look.information_inked << ", file line "
             << look.file_line << " inked " << look.file_line_inked << " \"" << look.file_text << "\", bar " << look.bar
             << " filled " << look.filled << ", Install " << look.install_enabled << ", Browse " << look.browse_enabled;
}

// How the bar's middle row fills: the highlighted pixels, when the row is
// the edge, highlight, then the window colour to the edge; else -1.
int FilledPixels(const Screenshot& bar) {
  const int y = bar.Height() / 2;
  const COLORREF done = GetSysColor(COLOR_HIGHLIGHT), rest = GetSysColor(COLOR_WINDOW);
  int x = 1;
  while (x < bar.Width() - 1 && bar.At(x, y) == done) ++x;
  const int filled = x - 1;
  while (x < bar.Width() - 1 && bar.At(x, y) == rest) ++x;
  if (x != bar.Width() - 1 || bar.At(0, y) == done || bar.At(0, y) == rest) return -1;
  return filled;
}

// Whether the window's text colour is anywhere on it.
bool Inked(HWND window) {
  const Screenshot shot(window);
  const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
  for (int y = 0; y < shot.Height(); ++y)
    for (int x = 0; x < shot.Width(); ++x)
      if (shot.At(x, y) == text) return true;
  return false;
}

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dist_);
    ASSERT_TRUE(CopyFileA((ProgramDir() + "setup.exe").c_str(), (dist_ + "\\setup.exe").c_str(), FALSE))
        << "no setup.exe beside " << ProgramDir();
    WriteFile(dist_ + "\\Setup.inf",
              std::string("[Setup]\r\nName=") + kName + "\r\nDir=" + target_ + "\r\nFolders=1\r\nProgress=1\r\n");
  }

  // Setup.pak of the three files, in volumes of at most volume_size bytes
  // (0: one); how many volumes it took.
  std::size_t MakeArchive(std::int64_t volume_size) {
    std::vector<archive::WriterEntry> entries;
    for (const PackedFile& file : files_)
      entries.push_back({"C:\\Progress\\" + file.name, WriteFile(work_ / ("sources\\" + file.name), file.data),
                         file.Stamp(), static_cast<std::int64_t>(file.data.size())});
    archive::WriterOptions options;
    options.volume_size = volume_size;
    options.list_base = "C:\\Progress";
    return archive::WriteArchive(*fs_, dist_ + "\\Setup.pak", entries, options).volumes.size();
  }

  // Starts setup.exe and moves its window to the screen's corner, out of
  // the way of the boxes, which stand at the centre.
  void Start() {
    setup_.emplace(dist_ + "\\setup.exe", "/LOG=" + log_, work_.Path());
    ASSERT_TRUE(setup_->Started());
    window_ = setup_->WaitForWindow([](HWND found) { return TextOf(found) == std::string(kName) + " setup"; });
    ASSERT_NE(window_, nullptr) << "no setup window";
    SetWindowPos(window_, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    info_box_ = Child(window_, kLayerClass, "Setup informations:");
    ASSERT_NE(info_box_, nullptr);
    install_ = Child(window_, "Button", "&Install");
    browse_ = Child(window_, "Button", "&Browse");
    exit_ = Child(window_, "Button", "&Exit");
    ASSERT_TRUE(install_ != nullptr && browse_ != nullptr && exit_ != nullptr);
    // The information text is the window's first label, the file's line
    // the second; the bar is the box's one window of the program's class.
    std::vector<HWND> labels;
    for (HWND child : Children(info_box_))
      if (ClassOf(child) == "Static") labels.push_back(child);
    ASSERT_EQ(labels.size(), 2u);
    information_ = labels[0];
    file_line_ = labels[1];
    bar_ = Child(info_box_, kLayerClass);
    ASSERT_NE(bar_, nullptr);
  }

  // The box whose text is text, once it shows.
  HWND WaitForBox(const std::string& text) {
    HWND box =
        setup_->WaitForWindow([&](HWND found) { return found != window_ && TextOf(Child(found, "Static")) == text; });
    EXPECT_NE(box, nullptr) << "no box \"" << text << "\"";
    return box;
  }

  void Answer(HWND box, const char* button) {
    HWND pressed = Child(box, "Button", button);
    ASSERT_NE(pressed, nullptr) << button;
    PostMessageA(pressed, BM_CLICK, 0, 0);
  }

  Look LookNow() {
    Look look;
    look.information = IsWindowVisible(information_) != 0;
    look.information_inked = look.information && Inked(information_);
    look.file_line = IsWindowVisible(file_line_) != 0;
    look.file_line_inked = look.file_line && Inked(file_line_);
    look.file_text = TextOf(file_line_);
    look.bar = IsWindowVisible(bar_) != 0;
    if (look.bar) look.filled = FilledPixels(Screenshot(bar_));
    look.install_enabled = IsWindowEnabled(install_) != 0;
    look.browse_enabled = IsWindowEnabled(browse_) != 0;
    return look;
  }

  // The look once the screen shows what ready asks for (the window paints
  // a moment after it changed); the last look after ten seconds. Saved
  // under shot's name when SETUP_TEST_SHOTS is set.
  Look WaitForLook(const char* shot, const std::function<bool(const Look&)>& ready) {
    Look look = LookNow();
    for (ULONGLONG deadline = GetTickCount64() + 10000; !ready(look) && GetTickCount64() < deadline; look = LookNow())
      Sleep(50);
    if (const char* dir = std::getenv("SETUP_TEST_SHOTS"))
      Screenshot(window_).SaveBmp(std::string(dir) + "\\" + shot + ".bmp");
    return look;
  }

  // The look while the install runs, at a point where bytes were written.
  Look RunningLook(const char* shot) {
    return WaitForLook(shot, [](const Look& look) { return look.bar && look.filled > 0 && look.file_line_inked; });
  }

  void ExpectRunning(const Look& look) {
    EXPECT_FALSE(look.information) << look;
    EXPECT_TRUE(look.file_line) << look;
    EXPECT_FALSE(look.information_inked) << look;
    EXPECT_TRUE(look.bar) << look;
    EXPECT_FALSE(look.install_enabled) << look;
    EXPECT_FALSE(look.browse_enabled) << look;
  }

  // The window as it is when no install runs.
  void ExpectNormal(const char* shot) {
    Look look = WaitForLook(shot, [](const Look& look) { return look.information_inked && !look.bar; });
    EXPECT_TRUE(look.information_inked) << look;
    EXPECT_FALSE(look.file_line) << look;
    EXPECT_FALSE(look.bar) << look;
    EXPECT_TRUE(look.install_enabled) << look;
    EXPECT_TRUE(look.browse_enabled) << look;
    EXPECT_EQ(TextOf(information_).rfind("This program is about to install Progress Test", 0), 0u)
        << TextOf(information_);
  }

  // Every file arrived whole in the target.
  void ExpectInstalled() {
    for (const PackedFile& file : files_) EXPECT_EQ(ReadFile(target_ + "\\" + file.name), file.data) << file.name;
  }

  std::size_t LogCount(const std::string& line) {
    const std::vector<std::string> lines = log_support::LogLines(log_);
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }

  TempDir work_;
  const std::string dist_ = work_ / "dist", target_ = work_ / "apps\\Progress", log_ = work_ / "setup.log";
  std::unique_ptr<host::FileSystem> fs_ = host::MakeNativeFileSystem();
  // Data that does not compress: the archive holds every byte. The last
  // file's path is longer than the line.
  const std::vector<PackedFile> files_{
      {"part1.bin", test_support::RandomBytes(300000, 1), kTime},
      {"data\\part2.bin", test_support::RandomBytes(300000, 2), kTime},
      {std::string(kLongFolder) + "\\part3.bin", test_support::RandomBytes(300000, 3), kTime}};
  std::optional<SetupProcess> setup_;
  HWND window_ = nullptr, info_box_ = nullptr, information_ = nullptr, file_line_ = nullptr, bar_ = nullptr,
       install_ = nullptr, browse_ = nullptr, exit_ = nullptr;
};

// Three volumes: at the requests for disks 2 and 3 the bar holds about a
// third and two thirds of the bytes, the line names the file going on in
// the next volume by its path below the install directory (the second one
// too long to show whole); after the last one, the window looks as it did.
TEST_F(ProgressTest, BarGrowsFromVolumeToVolume) {
  ASSERT_EQ(MakeArchive(350000), 3u);
  Start();
  ExpectNormal("before");
  // Where the bar stands in the box.
  RECT bar{};
  GetWindowRect(bar_, &bar);
  POINT corner{bar.left, bar.top};
  ScreenToClient(info_box_, &corner);
  EXPECT_EQ(corner.x, kProgressBarPlace.Left);
  EXPECT_EQ(corner.y, kProgressBarPlace.Top);
  EXPECT_EQ(bar.right - bar.left, kProgressBarPlace.Width);
  EXPECT_EQ(bar.bottom - bar.top, kProgressBarPlace.Height);

  PostMessageA(install_, BM_CLICK, 0, 0);
  struct Pause {
    const char* shot;
    const char* disk_prompt;
    std::string file;
    int at_least, at_most;  // filled pixels
  } pauses[] = {
      // Volume 1 ends in part2.bin, volume 2 in part3.bin.
      {"disk2", "Please insert disk 2 and click OK to continue.", "Installing data\\part2.bin", kBarInside / 4,
       kBarInside / 2},
      {"disk3", "Please insert disk 3 and click OK to continue.",
       std::string("Installing ") + kLongFolder + "\\part3.bin", kBarInside / 2, kBarInside * 7 / 8},
  };
  int before = 0;
  for (const Pause& pause : pauses) {
    SCOPED_TRACE(pause.shot);
    HWND box = WaitForBox(pause.disk_prompt);
    ASSERT_NE(box, nullptr);
    const Look look = RunningLook(pause.shot);
    ExpectRunning(look);
    EXPECT_EQ(look.file_text, pause.file);
    EXPECT_GT(look.filled, before);
    EXPECT_GE(look.filled, pause.at_least);
    EXPECT_LE(look.filled, pause.at_most);
    before = look.filled;
    Answer(box, "OK");
  }
  HWND done = WaitForBox(kInstalled);
  ASSERT_NE(done, nullptr);
  ExpectNormal("installed");
  Answer(done, "&Yes");
  EXPECT_EQ(setup_->Wait(), std::optional<DWORD>(0));
  ExpectInstalled();
  EXPECT_EQ(LogCount("progress: shown"), 1u) << ReadFile(log_);
  EXPECT_EQ(LogCount("result: installed"), 1u) << ReadFile(log_);
}

struct StopCase {
  const char* name;
  // Asks the window to close, as the user does.
  std::function<void(HWND window, HWND exit)> close;
  bool stop;  // the answer
  friend void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }
};

class StopTest : public ProgressTest, public ::testing::WithParamInterface<StopCase> {};

// Asked to close right after Install, the window asks while the restore
// reads the archive's file list: Yes stops it at the first file's first
// block, ending the install as cancelled with no file left, and the window
// closes; No lets it finish with the usual question.
TEST_P(StopTest, ClosingAsksWhetherToStop) {
  const StopCase& c = GetParam();
  ASSERT_EQ(MakeArchive(0), 1u);
  Start();
  PostMessageA(install_, BM_CLICK, 0, 0);
  c.close(window_, exit_);
  HWND question = WaitForBox(kStopQuestion);
  ASSERT_NE(question, nullptr);
  // No file is being written yet: the line is still empty.
  const Look look = WaitForLook(c.name, [](const Look& look) { return look.bar && look.filled == 0; });
  ExpectRunning(look);
  Answer(question, c.stop ? "&Yes" : "&No");
  if (c.stop) {
    EXPECT_EQ(setup_->Wait(), std::optional<DWORD>(2));
    EXPECT_EQ(LogCount("result: cancelled"), 1u) << ReadFile(log_);
    // The file the restore was writing went with it, and so did the
    // directory the install made.
    EXPECT_FALSE(test_support::Exists(target_));
  } else {
    HWND done = WaitForBox(kInstalled);
    ASSERT_NE(done, nullptr);
    ExpectNormal("went on");
    Answer(done, "&Yes");
    EXPECT_EQ(setup_->Wait(), std::optional<DWORD>(0));
    ExpectInstalled();
  }
  EXPECT_EQ(LogCount(std::string("message: ") + kStopQuestion), 1u) << ReadFile(log_);
  EXPECT_EQ(LogCount("message: " + std::string(kInstalled)), c.stop ? 0u : 1u) << ReadFile(log_);
}

void PressExit(HWND, HWND exit) { PostMessageA(exit, BM_CLICK, 0, 0); }

// The key reaches the focused control, whose default handling asks the
// window to close.
void PressAltF4(HWND, HWND exit) {
  PostMessageA(exit, WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(1 | (0x3E << 16) | (1 << 29)));
}

// What the title bar's close button sends.
void PressCloseButton(HWND window, HWND) { PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

INSTANTIATE_TEST_SUITE_P(Ways, StopTest,
                         ::testing::Values(StopCase{"ExitYes", PressExit, true}, StopCase{"AltF4Yes", PressAltF4, true},
                                           StopCase{"CloseButtonNo", PressCloseButton, false},
                                           StopCase{"ExitNo", PressExit, false}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
