// The setup window in this process: reading Setup.inf when the window first
// becomes active, the Install command with real archives and directories,
// the completion question, the free-space check, the exit codes and the
// log, the silent install, and CreateDirPath. Message boxes are answered
// through the dialog hook, which also records what each one said.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/install/DirPath.h"
#include "app/install/PackageSource.h"
#include "app/window/SetupFrm.h"
#include "app/SetupLog.h"
#include "app/install/Unattended.h"
#include "app/install/setup_description.h"
#include "app/setup_options.h"
#include "archive/dos_time.h"
#include "archive/writer.h"
#include "log_support.h"
#include "platform/wide_text.h"
#include "packed_file.h"
#include "platform/error.h"
#include "test_support.h"
#include "ui/application.h"
#include "ui/dialogs.h"

namespace {

using test_support::CurrentDirectory;
using test_support::Exists;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;
using log_support::ExpectLines;
using log_support::LogLines;

const char kMissingDescription[] = "No setup.inf file found. Setup will quit now.";
const char kNoDirectory[] = "Please select a directory to install to.";
const char kNoArchive[] = "Could not find archive file Setup.pak";
const char kInstallFailed[] = "An error occured while installing.";
const char kInstalled[] = "Program has been installed. Do you want to quit Setup now ?";
const char kDisk2[] = "Please insert disk 2 and click OK to continue.";

// One message box as the program asked for it.
struct Box {
  std::string title, text;
  ui::TMsgDlgType type;
  ui::TMsgDlgButtons buttons;
  bool operator==(const Box& other) const {
    return title == other.title && text == other.text && type == other.type && buttons == other.buttons;
  }
};

void PrintTo(const Box& box, std::ostream* out) {
  static const char* const types[] = {"error", "information"};
  static const char* const buttons[] = {"OK", "OK Cancel", "Yes No"};
  *out << "{\"" << box.title << "\", \"" << box.text << "\", " << types[static_cast<int>(box.type)] << ", "
       << buttons[static_cast<int>(box.buttons)] << "}";
}

Box ErrorBox(const std::string& text) { return {"Error", text, ui::TMsgDlgType::mtError, ui::TMsgDlgButtons::mbOK}; }
Box InfoBox(const std::string& text, ui::TMsgDlgButtons buttons = ui::TMsgDlgButtons::mbOK) {
  return {"Information", text, ui::TMsgDlgType::mtInformation, buttons};
}
const Box kInstalledQuestion = InfoBox(kInstalled, ui::TMsgDlgButtons::mbYesNo);
const Box kDisk2Prompt = InfoBox(kDisk2, ui::TMsgDlgButtons::mbOKCancel);

std::string InformationText(const std::string& name, const std::string& copyright) {
  return "This program is about to install " + name + " on your computer.This software is copyrighted by " +
         copyright + ". Please click on Install to continue, or click on Exit to quit.";
}

// Paths of every directory below a directory, at any depth, relative to it
// with backslashes, sorted.
std::vector<std::string> DirectoriesBelow(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir))
    if (item.is_directory()) found.push_back(std::filesystem::relative(item.path(), dir).make_preferred().string());
  std::sort(found.begin(), found.end());
  return found;
}

// Names of every file below a directory, at any depth.
std::vector<std::string> FileNamesBelow(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir))
    if (item.is_regular_file()) names.push_back(item.path().filename().string());
  return names;
}

// A file of the test archive, with the time the archive gives it.
// Three files: a short text, a file of four blocks that does not compress
// (so that it spans the volumes of a split archive) and an empty file.
std::vector<PackedFile> SampleFiles() {
  return {{"readme.txt", "Tiny Notes\r\nread me first\r\n", {2021, 3, 4, 5, 6, 8}},
          {"notes.bin", test_support::RandomBytes(60000, 7), {2019, 12, 31, 23, 59, 58}},
          {"empty.dat", "", {1999, 1, 2, 3, 4, 6}}};
}

// A temporary folder standing for setup.exe's own, a TApplication whose
// ExeName points into it, and the dialog hook: every box is recorded in
// boxes_ and answered by answer_ (by default OK, or No to a Yes/No
// question). A fresh application per test, since one that was asked to quit
// stays terminated.
class SetupWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<ui::TApplication>();
    app_->Initialize();
    app_->Title = "Setup";
    app_->SetExeName(exe_dir_ / "setup.exe");
    ui::SetMessageDialogHook([this](const std::string& title, const std::string& text, ui::TMsgDlgType type,
                                    ui::TMsgDlgButtons buttons) {
      boxes_.push_back({title, text, type, buttons});
      if (answer_) return answer_(boxes_.back());
      return buttons == ui::TMsgDlgButtons::mbYesNo ? static_cast<int>(ui::mrNo) : static_cast<int>(ui::mrOk);
    });
  }

  void TearDown() override {
    ui::SetMessageDialogHook(nullptr);
    app_.reset();
    // A quit request that nobody fetched would end the next test's loop.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  void WriteDescription(const std::string& text) { WriteFile(exe_dir_ / "Setup.inf", text); }

  // Writes Setup.pak (and Setup.002, ... when volume_size asks for more)
  // beside the executable; returns the number of volumes.
  std::size_t WriteSetupPak(const std::vector<PackedFile>& files, std::int64_t volume_size = 0) {
    std::vector<archive::WriterEntry> entries;
    for (const PackedFile& file : files)
      entries.push_back({"C:\\Tiny Notes\\" + file.name, WriteFile(sources_ / file.name, file.data), file.Stamp(),
                         static_cast<std::int64_t>(file.data.size())});
    archive::WriterOptions options;
    options.volume_size = volume_size;
    return archive::WriteArchive(*fs_, exe_dir_ / "Setup.pak", entries, options).volumes.size();
  }

  // Handles queued messages until done() holds; false after ten seconds.
  bool PumpUntil(const std::function<bool()>& done) {
    ULONGLONG deadline = GetTickCount64() + 10000;
    for (;;) {
      app_->ProcessMessages();
      if (done()) return true;
      if (GetTickCount64() > deadline) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
  }

  // Creates the setup window, lets prepare set it up (as the program does
  // with its command line), shows it and waits until it has been activated
  // (and has read Setup.inf).
  TSetupForm& OpenWindow(const std::function<void(TSetupForm&)>& prepare = nullptr) {
    TSetupForm& form = app_->CreateForm<TSetupForm>();
    if (prepare) prepare(form);
    form.Show();
    EXPECT_TRUE(PumpUntil([&] { return app_->FocusedForm() == &form; })) << "the setup window never became active";
    app_->ProcessMessages();
    return form;
  }

  // Types a directory and clicks Install, as the button sees a click.
  void Install(TSetupForm& form, const std::string& dir) {
    form.Dir.SetText(dir);
    SendMessageA(form.InstallBtn.Handle(), BM_CLICK, 0, 0);
    app_->ProcessMessages();
  }

  // Every sample file is in dir with its data and the archive's time.
  void ExpectRestored(const std::vector<PackedFile>& files, const std::string& dir) {
    for (const PackedFile& file : files) {
      std::string path = dir + "\\" + file.name;
      ASSERT_TRUE(Exists(path)) << path;
      EXPECT_EQ(ReadFile(path), file.data) << path;
      EXPECT_EQ(archive::FileAge(*fs_, path), file.Stamp()) << path;
    }
  }

  TempDir exe_dir_, sources_, work_;
  std::unique_ptr<host::FileSystem> fs_ = host::MakeNativeFileSystem();
  std::unique_ptr<ui::TApplication> app_;
  std::vector<Box> boxes_;
  std::function<int(const Box&)> answer_;
};

// ------------------------------------------------------------ FormActivate

struct MissingCase {
  const char* name;
  friend void PrintTo(const MissingCase& row, std::ostream* out) { *out << row.name; }
  bool directory_beside_exe;  // a directory named Setup.inf beside the executable
  bool file_in_current_dir;   // a good Setup.inf in the current directory
};

class MissingDescriptionTest : public SetupWindowTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingDescriptionTest, SaysSoAndQuits) {
  const MissingCase& c = GetParam();
  if (c.directory_beside_exe) std::filesystem::create_directory(exe_dir_ / "Setup.inf");
  TempDir current;
  WriteFile(current / "Setup.inf", "[Setup]\r\nName=Tiny Notes\r\nDir=C:\\Tiny\r\n");
  std::unique_ptr<CurrentDirectory> in_current;
  if (c.file_in_current_dir) in_current = std::make_unique<CurrentDirectory>(current.Path());

  TSetupForm& form = OpenWindow();
  EXPECT_EQ(boxes_, std::vector<Box>{ErrorBox(kMissingDescription)});
  EXPECT_TRUE(app_->Terminated());
  EXPECT_EQ(form.Caption(), "Setup");
  EXPECT_EQ(form.Dir.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingDescriptionTest,
                         ::testing::Values(MissingCase{"NoFile", false, false},
                                           MissingCase{"DirectoryOfThatName", true, false},
                                           MissingCase{"OnlyInCurrentDirectory", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DescriptionCase {
  const char* name;
  friend void PrintTo(const DescriptionCase& row, std::ostream* out) { *out << row.name; }
  std::string inf;
  std::string caption, label, dir;
};

class DescriptionTest : public SetupWindowTest, public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(DescriptionTest, FillsCaptionInformationAndDirectory) {
  const DescriptionCase& c = GetParam();
  WriteDescription(c.inf);
  TSetupForm& form = OpenWindow();
  EXPECT_EQ(boxes_, std::vector<Box>{});
  EXPECT_FALSE(app_->Terminated());
  EXPECT_EQ(form.Caption(), c.caption);
  EXPECT_EQ(form.LabelName.Caption(), c.label);
  EXPECT_EQ(form.LabelName.Width(), 281);
  EXPECT_EQ(form.Dir.Text(), c.dir);
}

const std::string kLongName(1500, 'n'), kLongDir(1500, 'd');
const std::string kCutName(1023, 'n'), kCutDir(1023, 'd');

INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionTest,
    ::testing::Values(
        DescriptionCase{"AllKeys",
                        "[Setup]\r\nName=Tiny Notes\r\nCopyright=Example Software Ltd\r\n"
                        "Dir=C:\\Program Files\\Tiny Notes\r\n",
                        "Tiny Notes setup",
                        "This program is about to install Tiny Notes on your computer.This software is "
                        "copyrighted by Example Software Ltd. Please click on Install to continue, or click on "
                        "Exit to quit.",
                        "C:\\Program Files\\Tiny Notes"},
        DescriptionCase{"NamesInAnyLetterCase", "[sETUP]\r\nnAME=Tiny\r\nCOPYRIGHT=Ex\r\ndir=D:\\T\r\n",
                        "Tiny setup", InformationText("Tiny", "Ex"), "D:\\T"},
        DescriptionCase{"QuotesAndBlanksRemoved",
                        "[Setup]\r\nName = \"Tiny Notes\"  \r\nCopyright=  'Example'\r\nDir=\"C:\\Tiny Notes\"\r\n",
                        "Tiny Notes setup", InformationText("Tiny Notes", "Example"), "C:\\Tiny Notes"},
        DescriptionCase{"CopyrightDefaultsToName", "[Setup]\r\nName=Tiny\r\n", "Tiny setup",
                        InformationText("Tiny", "Tiny"), ""},
        DescriptionCase{"EmptyCopyrightStaysEmpty", "[Setup]\r\nName=Tiny\r\nCopyright=\r\n", "Tiny setup",
                        InformationText("Tiny", ""), ""},
        DescriptionCase{"NoName", "[Setup]\r\nCopyright=Ex\r\nDir=C:\\T\r\n", " setup", InformationText("", "Ex"),
                        "C:\\T"},
        DescriptionCase{"EmptyFile", "", " setup", InformationText("", ""), ""},
        DescriptionCase{"OtherSectionsIgnored",
                        "[Other]\r\nName=Wrong\r\nDir=C:\\Wrong\r\n[Setup]\r\nName=Right\r\n[More]\r\nDir=C:\\W\r\n",
                        "Right setup", InformationText("Right", "Right"), ""},
        DescriptionCase{"LongValuesCutTo1023", "[Setup]\r\nName=" + kLongName + "\r\nDir=" + kLongDir + "\r\n",
                        kCutName + " setup", InformationText(kCutName, kCutName), kCutDir}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------- Setup.inf as text

// A bundle's Setup.inf is parsed from its bytes, one beside the program is
// read by the system's profile reader: both must find the same values, as
// UTF-8.
struct ProfileTextCase {
  const char* name;
  friend void PrintTo(const ProfileTextCase& row, std::ostream* out) { *out << row.name; }
  std::string inf;
};

class ProfileTextTest : public ::testing::TestWithParam<ProfileTextCase> {};

TEST_P(ProfileTextTest, ParserReadsWhatTheSystemReads) {
  // A folder of its own per case: the system keeps files it has read.
  TempDir dir;
  const std::string path = WriteFile(dir / "Setup.inf", GetParam().inf);
  const TSetupDescription system = ReadSetupDescription(path), parsed = ParseBundledDescription(GetParam().inf);
  EXPECT_EQ(parsed.Name, system.Name);
  EXPECT_EQ(parsed.Copyright, system.Copyright);
  EXPECT_EQ(parsed.Dir, system.Dir);
  EXPECT_EQ(parsed.CodePage, system.CodePage);
}

const std::string kLongValue(1500, 'v');

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileTextTest,
    ::testing::Values(
        ProfileTextCase{"Plain", "[Setup]\r\nName=Tiny Notes\r\nCopyright=Example Ltd\r\nDir=C:\\Tiny Notes\r\n"},
        ProfileTextCase{"NamesInOtherLetterCase", "[sETUP]\r\nNAME=Tiny\r\ncopyright=Ex\r\ndIR=C:\\T\r\n"},
        ProfileTextCase{"BlanksAroundEquals", "[Setup]\r\nName   =   Tiny\r\nCopyright\t=\tEx\r\n  Dir =C:\\T\r\n"},
        ProfileTextCase{"BlanksAroundValues", "[Setup]\r\nName=  Tiny Notes  \r\nCopyright=\t Ex \t\r\nDir= C:\\T \r\n"},
        ProfileTextCase{"QuotedValues",
                        "[Setup]\r\nName=\"Tiny Notes\"\r\nCopyright='Example'\r\nDir = \" C:\\T \" \r\n"},
        ProfileTextCase{"QuotesThatDoNotPair", "[Setup]\r\nName=\"Tiny'\r\nCopyright='Ex\r\nDir=C:\\T\"\r\n"},
        ProfileTextCase{"QuotesInside", "[Setup]\r\nName=Tiny \"Notes\"\r\nCopyright=\"Ex\" Ltd\"\r\nDir=\"\"\r\n"},
        ProfileTextCase{"OneQuoteAlone", "[Setup]\r\nName=\"\r\nCopyright='\r\n"},
        ProfileTextCase{"ValuesLongerThan1023", "[Setup]\r\nName=" + kLongValue + "\r\nCopyright=\"" + kLongValue +
                                                    "\"\r\nDir=" + std::string(1024, 'd') + "\r\n"},
        // Not compared: a quoted value of exactly 1023 characters, of which
        // Wine's reader returns 1022 (it drops the closing quotation mark
        // from a buffer that is full, and with it the last character).
        ProfileTextCase{"QuotedValueOf1022", "[Setup]\r\nName=\"" + std::string(1022, 'q') + "\"\r\n"},
        ProfileTextCase{"QuotedValueOf1024", "[Setup]\r\nName='" + std::string(1024, 'q') + "'\r\n"},
        ProfileTextCase{"DuplicateKeys", "[Setup]\r\nName=First\r\nDir=C:\\First\r\nName=Second\r\nDir=C:\\Second\r\n"},
        ProfileTextCase{"SecondSetupSection",
                        "[Setup]\r\nName=First\r\n[Other]\r\nDir=C:\\Other\r\n[Setup]\r\nName=Second\r\n"
                        "Dir=C:\\Second\r\nCopyright=Second\r\n"},
        ProfileTextCase{"OtherSectionsBeforeAndAfter",
                        "[Before]\r\nName=Wrong\r\nDir=C:\\Wrong\r\n[Setup]\r\nName=Right\r\n[After]\r\n"
                        "Copyright=Wrong\r\nDir=C:\\Wrong\r\n"},
        ProfileTextCase{"KeyBeforeAnySection", "Name=Early\r\nDir=C:\\Early\r\n[Setup]\r\nCopyright=Ex\r\n"},
        ProfileTextCase{"LineFeedsOnly", "[Setup]\nName=Tiny Notes\nCopyright=Ex\nDir=C:\\T\n"},
        ProfileTextCase{"MixedLineEnds", "[Setup]\nName=Tiny\r\nCopyright=Ex\nDir=C:\\T"},
        ProfileTextCase{"Utf8ByteOrderMark", "\xEF\xBB\xBF[Setup]\r\nName=Tiny\r\nDir=C:\\T\r\n"},
        ProfileTextCase{"LinesWithoutEquals", "[Setup]\r\nJust some words\r\nName=Tiny\r\n\r\n  \r\nDir=C:\\T\r\n"},
        ProfileTextCase{"KeyNameWithoutEquals", "[Setup]\r\nName\r\nName=Tiny\r\nDir\r\nDir=C:\\T\r\n"},
        ProfileTextCase{"CommentLines",
                        "; made by hand\r\n[Setup]\r\n;Name=Commented\r\nName=Tiny\r\n; Dir=C:\\Commented\r\n"
                        "Dir=C:\\T\r\n"},
        ProfileTextCase{"EmptyValues", "[Setup]\r\nName=\r\nCopyright=\r\nDir=\r\n"},
        ProfileTextCase{"MissingCopyright", "[Setup]\r\nName=Tiny Notes\r\nDir=C:\\T\r\n"},
        ProfileTextCase{"EqualsInTheValue", "[Setup]\r\nName=a=b\r\nDir=C:\\x=y\r\n"},
        ProfileTextCase{"IndentedSection", "  [Setup]  \r\n\tName=Tiny\r\n"},
        ProfileTextCase{"BlanksInsideTheBrackets", "[ Setup ]\r\nName=Tiny\r\n"},
        ProfileTextCase{"SectionNotClosed", "[Setup\r\nName=Tiny\r\nDir=C:\\T\r\n"},
        ProfileTextCase{"TextAfterTheBracket", "[Setup] ; the package\r\nName=Tiny\r\n"},
        ProfileTextCase{"TwoClosingBrackets", "[Setup]]\r\nName=Tiny\r\n"},
        ProfileTextCase{"BracketsInTheTextAfter", "[Setup] ; [x]\r\nName=Tiny\r\n"},
        ProfileTextCase{"TabsInsideTheBrackets", "[\tSetup\t]\r\nName=Tiny\r\n"},
        ProfileTextCase{"EmptySectionName", "[]\r\nName=Tiny\r\n[Setup]\r\nDir=C:\\T\r\n"},
        ProfileTextCase{"CopyrightWithoutEquals", "[Setup]\r\nName=Tiny\r\n  Copyright  \r\nCopyright=Ex\r\n"},
        ProfileTextCase{"EmptyFile", ""},
        ProfileTextCase{"NoSetupSection", "[Other]\r\nName=Tiny\r\n"},
        ProfileTextCase{"CodePage", "[Setup]\r\nName=Tiny\r\n  codepage = \"932\" \r\n"},
        ProfileTextCase{"CodePageWithoutValue", "[Setup]\r\nCodePage\r\nCodePage=1250\r\n"},
        ProfileTextCase{"AnsiText", "[Setup]\r\nName=\xDC" "bersicht \xA9\r\nDir=C:\\Programme\\\xC4rger\r\n"},
        ProfileTextCase{"Utf8TextAfterMark",
                        "\xEF\xBB\xBF[Setup]\r\nName=\xCE\xA9\xCE\xBC\r\nDir=C:\\\xE8\xA1\xA8\xE7\xA4\xBA\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The window's text as the wide calls give it, as UTF-8.
std::string WindowText(HWND window) {
  wchar_t text[2048] = {};
  int n = GetWindowTextW(window, text, 2048);
  return host::WideToUtf8(std::wstring(text, static_cast<std::size_t>(std::max(n, 0))));
}

// Setup.inf's text is in the system's ANSI code page; Setup has it as UTF-8
// inside, and the window shows it as it is.
TEST_F(SetupWindowTest, AnsiTextBecomesUtf8InsideAndInTheWindow) {
  if (GetACP() != 1252) GTEST_SKIP() << "the texts are of code page 1252";
  const std::string inf = "[Setup]\r\nName=\xDC" "bersicht\r\nDir=C:\\Programme\\\xDC" "bersicht\r\n";
  for (const TSetupDescription& read : {ParseBundledDescription(inf), ReadSetupDescription(WriteFile(work_ / "Setup.inf", inf))}) {
    EXPECT_EQ(read.Name, "\xC3\x9C" "bersicht");
    EXPECT_EQ(read.Dir, "C:\\Programme\\\xC3\x9C" "bersicht");
  }
  WriteDescription(inf);
  TSetupForm& form = OpenWindow();
  EXPECT_EQ(WindowText(form.Handle()), "\xC3\x9C" "bersicht setup");
  EXPECT_EQ(WindowText(form.LabelName.Handle()), InformationText("\xC3\x9C" "bersicht", "\xC3\x9C" "bersicht"));
  EXPECT_EQ(WindowText(form.Dir.Handle()), "C:\\Programme\\\xC3\x9C" "bersicht");
}

// ------------------------------------------------- Setup.inf in Unicode

enum class Form { Utf8, Utf16LE, Utf16BE };

// Text as the bytes of a file in form, after its byte-order mark.
std::string Marked(Form form, const std::string& text) {
  if (form == Form::Utf8) return "\xEF\xBB\xBF" + text;
  std::string bytes = form == Form::Utf16LE ? "\xFF\xFE" : "\xFE\xFF";
  for (wchar_t unit : host::Utf8ToWide(text)) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += form == Form::Utf16LE ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

const std::string kBuro = "Mein B\xC3\xBCro App";
const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x82\xA2\xE3\x83\x97\xE3\x83\xAA";
const std::string kMemo = "Notes \xF0\x9F\x93\x9D";  // U+1F4DD: a surrogate pair in UTF-16

struct UnicodeCase {
  const char* name;
  friend void PrintTo(const UnicodeCase& row, std::ostream* out) { *out << row.name; }
  Form form;
  std::string Name, Copyright, Dir;
};

class UnicodeDescriptionTest : public SetupWindowTest, public ::testing::WithParamInterface<UnicodeCase> {};

// Whatever the system's code page, the window holds the values exactly:
// caption, information and directory, read back through the wide calls.
TEST_P(UnicodeDescriptionTest, ShowsTheValuesOnAnyCodePage) {
  const UnicodeCase& c = GetParam();
  const std::string bytes =
      Marked(c.form, "; made by hand\r\n[Setup]\r\nName=" + c.Name + "\r\nCopyright=\"" + c.Copyright +
                         "\"\r\nDir=" + c.Dir + "\r\n");
  for (const TSetupDescription& read :
       {ParseBundledDescription(bytes), ReadSetupDescription(WriteFile(work_ / "Setup.inf", bytes))}) {
    EXPECT_EQ(read.Name, c.Name);
    EXPECT_EQ(read.Copyright, c.Copyright);
    EXPECT_EQ(read.Dir, c.Dir);
  }
  WriteDescription(bytes);
  TSetupForm& form = OpenWindow();
  EXPECT_EQ(boxes_, std::vector<Box>{});
  EXPECT_EQ(WindowText(form.Handle()), c.Name + " setup");
  EXPECT_EQ(form.Caption(), c.Name + " setup");
  EXPECT_EQ(WindowText(form.LabelName.Handle()), InformationText(c.Name, c.Copyright));
  EXPECT_EQ(WindowText(form.Dir.Handle()), c.Dir);
  EXPECT_EQ(form.Dir.Text(), c.Dir);
  // What the user types comes out as typed.
  SetWindowTextW(form.Dir.Handle(), host::Utf8ToWide(c.Dir + "\\" + kJapanese).c_str());
  EXPECT_EQ(form.Dir.Text(), c.Dir + "\\" + kJapanese);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnicodeDescriptionTest,
    ::testing::Values(UnicodeCase{"Utf8", Form::Utf8, kBuro, kJapanese, "C:\\" + kBuro},
                      UnicodeCase{"Utf16LittleEndian", Form::Utf16LE, kJapanese, kBuro, "C:\\" + kJapanese},
                      UnicodeCase{"Utf16BigEndian", Form::Utf16BE, kBuro, kJapanese, "C:\\" + kJapanese},
                      UnicodeCase{"SurrogatePair", Form::Utf16LE, kMemo, kMemo, "C:\\" + kMemo}),
    [](const auto& info) { return std::string(info.param.name); });

// A buffer too small for the caption gets whole characters only: never
// half of a surrogate pair, through the wide call or the layer's UTF-8.
TEST_F(SetupWindowTest, CutTextsKeepWholeCharacters) {
  WriteDescription(Marked(Form::Utf8, "[Setup]\r\nName=" + kMemo + "\r\n"));
  TSetupForm& form = OpenWindow();
  wchar_t wide[16];
  // "Notes " and the pair: 8 units; a buffer of 8 holds 7 and the zero.
  EXPECT_EQ(SendMessageW(form.Handle(), WM_GETTEXT, 8, reinterpret_cast<LPARAM>(wide)), 6);
  EXPECT_EQ(std::wstring(wide), L"Notes ");
  EXPECT_EQ(SendMessageW(form.Handle(), WM_GETTEXTLENGTH, 0, 0), 14);
  char narrow[16];
  // "Notes " and four bytes of the character: a buffer of 9 holds 8.
  EXPECT_EQ(form.Perform(WM_GETTEXT, 9, reinterpret_cast<LPARAM>(narrow)), 6);
  EXPECT_EQ(std::string(narrow), "Notes ");
  form.Dir.SetText(kMemo);
  EXPECT_EQ(form.Dir.Perform(WM_GETTEXT, 9, reinterpret_cast<LPARAM>(narrow)), 6);
  EXPECT_EQ(std::string(narrow), "Notes ");
  EXPECT_EQ(form.Dir.Perform(WM_GETTEXTLENGTH, 0, 0), 10);
}

// A marked Setup.inf whose text is not what its mark says is refused as a
// bad value is: one error box naming the form, nothing shown from it.
struct BadMarkCase {
  const char* name;
  friend void PrintTo(const BadMarkCase& row, std::ostream* out) { *out << row.name; }
  std::string bytes;
  std::string form;
};

class BadMarkTest : public SetupWindowTest, public ::testing::WithParamInterface<BadMarkCase> {};

TEST_P(BadMarkTest, IsRefusedBeforeAnythingIsShown) {
  const BadMarkCase& c = GetParam();
  const std::string why = "Setup.inf is marked as " + c.form + " text but is not " + c.form + " text";
  EXPECT_THROW(ParseBundledDescription(c.bytes), EBadDescription);
  try {
    ReadSetupDescription(WriteFile(work_ / "Setup.inf", c.bytes));
    ADD_FAILURE() << "read";
  } catch (const EBadDescription& bad) {
    EXPECT_EQ(bad.what(), why);
  }
  WriteDescription(c.bytes);
  TSetupForm& form = OpenWindow();
  EXPECT_EQ(boxes_, std::vector<Box>{ErrorBox(why + ". Setup will quit now.")});
  EXPECT_TRUE(app_->Terminated());
  EXPECT_EQ(form.ExitCode(), setup_app::kNotStarted);
  EXPECT_EQ(form.Caption(), "Setup");
  EXPECT_EQ(form.Dir.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadMarkTest,
    ::testing::Values(BadMarkCase{"Utf8", "\xEF\xBB\xBF[Setup]\r\nName=B\xFCro\r\n", "UTF-8"},
                      BadMarkCase{"Utf16OddLength", Marked(Form::Utf16LE, "[Setup]\r\nName=x\r\n") + "\n",
                                  "UTF-16 (little-endian)"},
                      BadMarkCase{"Utf16UnpairedSurrogate",
                                  Marked(Form::Utf16BE, "[Setup]\r\nName=") + std::string("\xD8\x3D\0x", 4),
                                  "UTF-16 (big-endian)"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ CodePage=

struct CodePageCase {
  const char* name;
  friend void PrintTo(const CodePageCase& row, std::ostream* out) { *out << row.name; }
  std::string value;  // empty: no CodePage=
  unsigned code_page;  // 0: refused
};

class CodePageTest : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageTest, NamesAnAnsiCodePageOrIsRefused) {
  const CodePageCase& c = GetParam();
  TSetupDescription description = ParseBundledDescription("[Setup]\r\nName=Tiny\r\nCodePage=" + c.value + "\r\n");
  EXPECT_EQ(description.CodePage, c.value);
  if (c.code_page == 0) {
    EXPECT_EQ(CodePageFault(description), "Setup.inf names an unknown code page: CodePage=" + c.value +
                                              " (it must be one of 874, 932, 936, 949, 950, 1250 to 1258)");
  } else {
    EXPECT_EQ(CodePageFault(description), "");
    EXPECT_EQ(ArchiveCodePage(description), c.code_page);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageTest,
    ::testing::Values(CodePageCase{"Absent", "", GetACP()}, CodePageCase{"Thai", "874", 874},
                      CodePageCase{"Japanese", "932", 932}, CodePageCase{"SimplifiedChinese", "936", 936},
                      CodePageCase{"Korean", "949", 949}, CodePageCase{"TraditionalChinese", "950", 950},
                      CodePageCase{"CentralEuropean", "1250", 1250}, CodePageCase{"WesternEuropean", "1252", 1252},
                      CodePageCase{"Vietnamese", "1258", 1258}, CodePageCase{"JustBelowTheRange", "1249", 0},
                      CodePageCase{"JustAboveTheRange", "1259", 0}, CodePageCase{"Utf8", "65001", 0},
                      CodePageCase{"OemCodePage", "437", 0}, CodePageCase{"Utf16", "1200", 0},
                      CodePageCase{"LeadingZero", "0932", 0}, CodePageCase{"Signed", "+932", 0},
                      CodePageCase{"TrailingText", "932x", 0}, CodePageCase{"InnerBlank", "9 32", 0},
                      CodePageCase{"Name", "shift_jis", 0}, CodePageCase{"Zero", "0", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A code page Setup cannot read names in: nothing starts, in either mode.
TEST_F(SetupWindowTest, UnknownCodePageStopsSetup) {
  WriteDescription("[Setup]\r\nName=Tiny\r\nDir=C:\\Tiny\r\nCodePage=65001\r\n");
  WriteSetupPak(SampleFiles());
  const std::string fault =
      "Setup.inf names an unknown code page: CodePage=65001 (it must be one of 874, 932, 936, 949, 950, 1250 to 1258)";
  {
    SCOPED_TRACE("window");
    TSetupForm& form = OpenWindow();
    EXPECT_EQ(boxes_, std::vector<Box>{ErrorBox(fault + ". Setup will quit now.")});
    EXPECT_TRUE(app_->Terminated());
    EXPECT_EQ(form.ExitCode(), setup_app::kNotStarted);
    EXPECT_EQ(form.Caption(), "Setup");
  }
  {
    SCOPED_TRACE("silent");
    boxes_.clear();
    setup_app::Options options;
    options.silent = true;
    options.dir = work_ / "app";
    const std::string log_path = work_ / "setup.log";
    TSetupLog log;
    ASSERT_EQ(log.Open(log_path), "");
    EXPECT_EQ(RunUnattended(options, TPackageSource(exe_dir_ / "setup.exe"), host::MakeNativeFileSystem(), log),
              setup_app::kNotStarted);
    EXPECT_EQ(boxes_, std::vector<Box>{});
    EXPECT_EQ(LogLines(log_path).back(), "error: " + fault);
    EXPECT_FALSE(Exists(work_ / "app"));
  }
}

// Activation fills the window once; a later activation leaves what the user
// typed alone.
TEST_F(SetupWindowTest, LaterActivationKeepsTypedDirectory) {
  WriteDescription("[Setup]\r\nName=Tiny\r\nDir=C:\\Proposed\r\n");
  TSetupForm& form = OpenWindow();
  form.Dir.SetText("D:\\Typed");
  HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  SetForegroundWindow(other);
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == other; }));
  SetForegroundWindow(form.Handle());
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == form.Handle(); }));
  DestroyWindow(other);
  EXPECT_EQ(form.Dir.Text(), "D:\\Typed");
  EXPECT_EQ(boxes_, std::vector<Box>{});
}

// /DIR= on the command line takes the place of Dir in the edit.
TEST_F(SetupWindowTest, DirectoryFromTheCommandLineFillsTheEdit) {
  WriteDescription("[Setup]\r\nName=Tiny\r\nDir=C:\\Proposed\r\n");
  TSetupForm& form = OpenWindow([](TSetupForm& window) { window.SetTargetOverride("D:\\Program Files\\Tiny"); });
  EXPECT_EQ(form.Dir.Text(), "D:\\Program Files\\Tiny");
  EXPECT_EQ(form.Caption(), "Tiny setup");
  EXPECT_EQ(boxes_, std::vector<Box>{});
}

// ---------------------------------------------------------------- Install

class InstallTest : public SetupWindowTest {
 protected:
  void SetUp() override {
    SetupWindowTest::SetUp();
    WriteDescription("[Setup]\r\nName=Tiny Notes\r\nCopyright=Example\r\n");
  }
  const std::vector<PackedFile> files_ = SampleFiles();
};

TEST_F(InstallTest, EmptyDirectoryAsksForOne) {
  WriteSetupPak(files_);
  TSetupForm& form = OpenWindow();
  Install(form, "");
  EXPECT_EQ(boxes_, std::vector<Box>{InfoBox(kNoDirectory)});
  EXPECT_FALSE(app_->Terminated());
}

// Blanks are text: they pass the emptiness test and meet the archive check.
TEST_F(InstallTest, BlanksOnlyPassTheEmptinessTest) {
  TSetupForm& form = OpenWindow();
  Install(form, "   ");
  EXPECT_EQ(boxes_, std::vector<Box>{ErrorBox(kNoArchive)});
}

struct MissingArchiveCase {
  const char* name;
  friend void PrintTo(const MissingArchiveCase& row, std::ostream* out) { *out << row.name; }
  bool directory_beside_exe;  // a directory named Setup.pak beside the executable
  bool file_in_current_dir;   // a good Setup.pak in the current directory
};

class MissingArchiveTest : public InstallTest, public ::testing::WithParamInterface<MissingArchiveCase> {};

TEST_P(MissingArchiveTest, SaysSoAndCreatesNothing) {
  const MissingArchiveCase& c = GetParam();
  if (c.directory_beside_exe) std::filesystem::create_directory(exe_dir_ / "Setup.pak");
  TSetupForm& form = OpenWindow();
  std::unique_ptr<CurrentDirectory> in_current;
  if (c.file_in_current_dir) {
    WriteSetupPak(files_);
    std::filesystem::rename(exe_dir_ / "Setup.pak", work_ / "Setup.pak");
    in_current = std::make_unique<CurrentDirectory>(work_.Path());
  }
  Install(form, work_ / "new\\deeper");
  EXPECT_EQ(boxes_, std::vector<Box>{ErrorBox(kNoArchive)});
  EXPECT_FALSE(Exists(work_ / "new"));
  EXPECT_FALSE(app_->Terminated());
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingArchiveTest,
                         ::testing::Values(MissingArchiveCase{"NoFile", false, false},
                                           MissingArchiveCase{"DirectoryOfThatName", true, false},
                                           MissingArchiveCase{"OnlyInCurrentDirectory", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TargetCase {
  const char* name;
  friend void PrintTo(const TargetCase& row, std::ostream* out) { *out << row.name; }
  const char* typed;     // the directory typed, below the work directory
  const char* restored;  // where the files must land, below the work directory
  bool exists_before;    // the target directory exists, holding an older readme.txt
  std::vector<std::string> dirs_after;  // every directory below the work directory afterwards
};

class InstallTargetTest : public InstallTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(InstallTargetTest, CreatesTheDirectoryAndRestoresEveryFile) {
  const TargetCase& c = GetParam();
  WriteSetupPak(files_);
  if (c.exists_before) WriteFile(work_ / (std::string(c.restored) + "\\readme.txt"), "an older readme");
  TSetupForm& form = OpenWindow();
  Install(form, work_ / c.typed);
  EXPECT_EQ(boxes_, std::vector<Box>{kInstalledQuestion});
  ExpectRestored(files_, work_ / c.restored);
  std::vector<std::string> restored = test_support::FilesIn(work_ / c.restored);
  EXPECT_EQ(restored, (std::vector<std::string>{"empty.dat", "notes.bin", "readme.txt"}));
  EXPECT_EQ(DirectoriesBelow(work_.Path()), c.dirs_after);
  EXPECT_FALSE(app_->Terminated());
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallTargetTest,
                         ::testing::Values(TargetCase{"NewSingleLevel", "app", "app", false, {"app"}},
                                           TargetCase{"NestedNewLevels", "a\\b\\c", "a\\b\\c", false,
                                                      {"a", "a\\b", "a\\b\\c"}},
                                           TargetCase{"ExistingDirectory", "here", "here", true, {"here"}},
                                           TargetCase{"TrailingBackslash", "a\\b\\", "a\\b", false, {"a", "a\\b"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallTest, PathThroughARegularFileFailsAndRestoresNothing) {
  WriteSetupPak(files_);
  WriteFile(work_ / "blocker", "a file, not a directory");
  TSetupForm& form = OpenWindow();
  Install(form, work_ / "blocker\\app");
  EXPECT_EQ(boxes_, std::vector<Box>{ErrorBox(kInstallFailed)});
  EXPECT_EQ(FileNamesBelow(work_.Path()), std::vector<std::string>{"blocker"});
  EXPECT_FALSE(app_->Terminated());
}

struct AnswerCase {
  const char* name;
  friend void PrintTo(const AnswerCase& row, std::ostream* out) { *out << row.name; }
  int answer;
  bool quits;
};

class CompletionAnswerTest : public InstallTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(CompletionAnswerTest, YesQuitsNoStays) {
  WriteSetupPak(files_);
  int chosen = GetParam().answer;
  answer_ = [chosen](const Box&) { return chosen; };
  TSetupForm& form = OpenWindow();
  Install(form, work_ / "app");
  EXPECT_EQ(boxes_, std::vector<Box>{kInstalledQuestion});
  EXPECT_EQ(app_->Terminated(), GetParam().quits);
  EXPECT_TRUE(IsWindowVisible(form.Handle()));
}

INSTANTIATE_TEST_SUITE_P(Cases, CompletionAnswerTest,
                         ::testing::Values(AnswerCase{"Yes", ui::mrYes, true}, AnswerCase{"No", ui::mrNo, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallTest, SecondInstallRestoresEveryFileAgain) {
  WriteSetupPak(files_);
  TSetupForm& form = OpenWindow();
  Install(form, work_ / "app");
  WriteFile(work_ / "app\\readme.txt", "changed by the user");
  std::filesystem::remove(work_ / "app\\notes.bin");
  Install(form, work_ / "app");
  EXPECT_EQ(boxes_, (std::vector<Box>{kInstalledQuestion, kInstalledQuestion}));
  ExpectRestored(files_, work_ / "app");
}

struct DiskCase {
  const char* name;
  friend void PrintTo(const DiskCase& row, std::ostream* out) { *out << row.name; }
  int answer;                 // to the disk prompt
  std::vector<Box> after;     // the boxes that follow it
  bool all_restored;
};

class SplitArchiveTest : public InstallTest, public ::testing::WithParamInterface<DiskCase> {};

// The archive component asks for the second volume through the same boxes;
// OK goes on, Cancel ends the command without a further message.
TEST_P(SplitArchiveTest, AsksForTheNextDisk) {
  const DiskCase& c = GetParam();
  ASSERT_EQ(WriteSetupPak(files_, 40000), 2u);
  answer_ = [&](const Box& box) { return box.text == kDisk2 ? c.answer : static_cast<int>(ui::mrNo); };
  TSetupForm& form = OpenWindow();
  Install(form, work_ / "app");
  std::vector<Box> expected{kDisk2Prompt};
  expected.insert(expected.end(), c.after.begin(), c.after.end());
  EXPECT_EQ(boxes_, expected);
  if (c.all_restored) ExpectRestored(files_, work_ / "app");
  EXPECT_FALSE(app_->Terminated());
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitArchiveTest,
                         ::testing::Values(DiskCase{"Ok", ui::mrOk, {kInstalledQuestion}, true},
                                           DiskCase{"Cancel", ui::mrCancel, {}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// While a restore runs the window keeps handling messages: a second Install
// is ignored, and Exit waits for the restore, then quits without a question.
TEST_F(InstallTest, InstallDuringARestoreIsIgnored) {
  ASSERT_EQ(WriteSetupPak(files_, 40000), 2u);
  TSetupForm* window = nullptr;
  answer_ = [&](const Box& box) {
    if (box.text == kDisk2) PostMessageA(window->InstallBtn.Handle(), BM_CLICK, 0, 0);
    return box.buttons == ui::TMsgDlgButtons::mbYesNo ? static_cast<int>(ui::mrNo) : static_cast<int>(ui::mrOk);
  };
  window = &OpenWindow();
  Install(*window, work_ / "app");
  EXPECT_EQ(boxes_, (std::vector<Box>{kDisk2Prompt, kInstalledQuestion}));
  ExpectRestored(files_, work_ / "app");
}

TEST_F(InstallTest, ExitDuringARestoreQuitsWhenItEnds) {
  ASSERT_EQ(WriteSetupPak(files_, 40000), 2u);
  TSetupForm* window = nullptr;
  answer_ = [&](const Box& box) {
    if (box.text == kDisk2) PostMessageA(window->BitBtn3.Handle(), BM_CLICK, 0, 0);
    return static_cast<int>(ui::mrOk);
  };
  window = &OpenWindow();
  Install(*window, work_ / "app");
  EXPECT_EQ(boxes_, std::vector<Box>{kDisk2Prompt});
  ExpectRestored(files_, work_ / "app");
  EXPECT_TRUE(app_->Terminated());
}

TEST_F(InstallTest, ExitQuits) {
  TSetupForm& form = OpenWindow();
  SendMessageA(form.BitBtn3.Handle(), BM_CLICK, 0, 0);
  app_->ProcessMessages();
  EXPECT_TRUE(app_->Terminated());
  EXPECT_EQ(boxes_, std::vector<Box>{});
}

// ------------------------------------------------- failures out of a click

const char kDialogFailed[] = "The box could not be shown";
const char kUnexpected[] = "An unexpected error occurred.";

Box SetupBox(const std::string& text) { return {"Setup", text, ui::TMsgDlgType::mtError, ui::TMsgDlgButtons::mbOK}; }

// Install's action, asking for a directory, fails when its box is shown: with
// a std::exception carrying kDialogFailed, or with something else.
struct PressCase {
  const char* name;
  friend void PrintTo(const PressCase& row, std::ostream* out) { *out << row.name; }
  std::function<void(TSetupForm& form)> press;  // queues or sends what pressing Install takes
  bool standard_failure;
};

class PressFailureTest : public InstallTest, public ::testing::WithParamInterface<PressCase> {};

// A failure out of a button's action is shown in the box titled with the
// program's name, and the window goes on as before, however the button was
// pressed: the mouse's click reaches the window procedure, while Enter and
// the accelerators press the button from the message loop.
TEST_P(PressFailureTest, ShowsTheFailureAndGoesOn) {
  const PressCase& c = GetParam();
  TSetupForm& form = OpenWindow();
  answer_ = [&c](const Box& box) -> int {
    if (box.text != kNoDirectory) return ui::mrOk;
    if (c.standard_failure) throw host::Error(kDialogFailed);
    throw 42;
  };
  c.press(form);
  app_->ProcessMessages();
  EXPECT_EQ(boxes_, (std::vector<Box>{InfoBox(kNoDirectory), SetupBox(c.standard_failure ? std::string(kDialogFailed) + "."
                                                                                          : kUnexpected)}));
  EXPECT_FALSE(app_->Terminated());
  EXPECT_TRUE(IsWindowVisible(form.Handle()));

  // Pressed once more, Install does what it always does.
  answer_ = nullptr;
  boxes_.clear();
  c.press(form);
  app_->ProcessMessages();
  EXPECT_EQ(boxes_, std::vector<Box>{InfoBox(kNoDirectory)});
}

void MouseClick(TSetupForm& form) { SendMessageA(form.InstallBtn.Handle(), BM_CLICK, 0, 0); }

void EnterOnTheButton(TSetupForm& form) {
  form.InstallBtn.SetFocus();
  PostMessageA(form.InstallBtn.Handle(), WM_KEYDOWN, VK_RETURN, 1);
}

// Alt+I while typing in the directory edit.
void AltAccelerator(TSetupForm& form) {
  form.Dir.SetFocus();
  PostMessageA(form.Dir.Handle(), WM_SYSCHAR, 'i', 1 | (1 << 29));
}

// The letter alone, while a button (which takes no characters) has the focus.
void LetterOnAButton(TSetupForm& form) {
  form.BitBtn3.SetFocus();
  PostMessageA(form.BitBtn3.Handle(), WM_CHAR, 'i', 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PressFailureTest,
                         ::testing::Values(PressCase{"Mouse", MouseClick, true},
                                           PressCase{"EnterOnTheButton", EnterOnTheButton, true},
                                           PressCase{"AltAccelerator", AltAccelerator, true},
                                           PressCase{"LetterOnAButton", LetterOnAButton, true},
                                           PressCase{"MouseOtherFailure", MouseClick, false},
                                           PressCase{"EnterOtherFailure", EnterOnTheButton, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The completion question is part of the command: a failure in it ends the
// command as a failed restore does, and the window stays.
TEST_F(InstallTest, FailureInTheCompletionQuestionEndsTheCommand) {
  WriteSetupPak(files_);
  answer_ = [](const Box& box) -> int {
    if (box.text == kInstalled) throw host::Error(kDialogFailed);
    return ui::mrOk;
  };
  TSetupForm& form = OpenWindow();
  Install(form, work_ / "app");
  EXPECT_EQ(boxes_, (std::vector<Box>{kInstalledQuestion, ErrorBox(kInstallFailed)}));
  ExpectRestored(files_, work_ / "app");
  EXPECT_FALSE(app_->Terminated());
  EXPECT_TRUE(IsWindowVisible(form.Handle()));
}

// ------------------------------------- free space, exit codes and the log

// The real file system, except that it reports the free space it is given
// (none: it cannot tell) and remembers where it was asked.
class ChosenFreeSpace final : public host::ForwardingFileSystem {
 public:
  explicit ChosenFreeSpace(std::optional<std::uint64_t> free)
      : ForwardingFileSystem(host::MakeNativeFileSystem()), free_(free) {}
  std::optional<std::uint64_t> FreeSpace(const std::string& path) override {
    asked_.push_back(path);
    return free_;
  }
  const std::vector<std::string>& Asked() const { return asked_; }

 private:
  std::optional<std::uint64_t> free_;
  std::vector<std::string> asked_;
};

// The bytes a restore of the files writes: the archive header's total.
std::uint64_t TotalSize(const std::vector<PackedFile>& files) {
  std::uint64_t total = 0;
  for (const PackedFile& file : files) total += file.data.size();
  return total;
}

std::string NoSpace(const std::string& target, int needed_mb, int free_mb) {
  return "There is not enough free space on drive " + target.substr(0, 2) + " to install this program: it needs " +
         std::to_string(needed_mb) + " MB, and " + std::to_string(free_mb) +
         " MB are free. Free some space, or install into another directory.";
}

struct FreeSpaceCase {
  const char* name;
  friend void PrintTo(const FreeSpaceCase& row, std::ostream* out) { *out << row.name; }
  std::optional<std::int64_t> free_minus_needed;  // none: the free space is unknown
  bool refused;
};

class FreeSpaceTest : public InstallTest, public ::testing::WithParamInterface<FreeSpaceCase> {};

// The archive's total size decides before anything is written; the window
// stays open after a refusal, and Install can be tried again.
TEST_P(FreeSpaceTest, RefusesAnArchiveThatDoesNotFit) {
  const FreeSpaceCase& c = GetParam();
  WriteSetupPak(files_);
  std::optional<std::uint64_t> free;
  if (c.free_minus_needed) free = TotalSize(files_) + *c.free_minus_needed;
  auto files = std::make_unique<ChosenFreeSpace>(free);
  ChosenFreeSpace& seen = *files;
  TSetupForm& form = OpenWindow([&](TSetupForm& window) { window.SetFileSystem(std::move(files)); });
  std::string target = work_ / "app";
  Install(form, target);
  EXPECT_EQ(seen.Asked(), std::vector<std::string>{target});
  if (c.refused) {
    EXPECT_EQ(boxes_, std::vector<Box>{ErrorBox(NoSpace(target, 1, 0))});
    // The install directory it made goes again.
    EXPECT_FALSE(test_support::Exists(target));
    EXPECT_EQ(FileNamesBelow(work_.Path()), std::vector<std::string>{});
    EXPECT_EQ(form.ExitCode(), setup_app::kFailed);
  } else {
    EXPECT_EQ(boxes_, std::vector<Box>{kInstalledQuestion});
    ExpectRestored(files_, target);
    EXPECT_EQ(form.ExitCode(), setup_app::kInstalled);
  }
  EXPECT_FALSE(app_->Terminated());
  EXPECT_TRUE(IsWindowVisible(form.Handle()));
}

INSTANTIATE_TEST_SUITE_P(Cases, FreeSpaceTest,
                         ::testing::Values(FreeSpaceCase{"OneByteShort", -1, true},
                                           FreeSpaceCase{"ExactlyEnough", 0, false},
                                           FreeSpaceCase{"Unknown", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the window's run ends with: the last Install that looked for the
// archive decides; without one, the user left before installing.
enum class Scene {
  Nothing,               // Exit at once
  EmptyDirectoryOnly,    // Install without a directory
  Installed,             // installed, No to the question
  DiskCancelled,         // Cancel at the disk prompt
  NoArchive,             // no Setup.pak
  TargetNotCreatable,    // the target runs through a file
  DamagedArchive,        // the header cannot be read
  RecordedError,         // a block does not inflate
  FailedThenInstalled,   // a failed Install, then one that works
  InstalledThenFailed,   // and the other way round
  NoDescription,         // no Setup.inf
};

struct ExitCodeCase {
  const char* name;
  friend void PrintTo(const ExitCodeCase& row, std::ostream* out) { *out << row.name; }
  Scene scene;
  int code;
};

class WindowExitCodeTest : public InstallTest, public ::testing::WithParamInterface<ExitCodeCase> {};

TEST_P(WindowExitCodeTest, TellsTheLastInstall) {
  const ExitCodeCase& c = GetParam();
  const std::string target = work_ / "app";
  switch (c.scene) {
    case Scene::DiskCancelled: {
      ASSERT_EQ(WriteSetupPak(files_, 40000), 2u);
      answer_ = [](const Box& box) { return box.text == kDisk2 ? static_cast<int>(ui::mrCancel) : ui::mrOk; };
      break;
    }
    case Scene::NoArchive: break;
    case Scene::DamagedArchive: WriteFile(exe_dir_ / "Setup.pak", "\x05"); break;
    case Scene::RecordedError:
      WriteFile(exe_dir_ / "Setup.pak", test_support::Header("t", 5, 1) +
                                            test_support::EntryStart("C:\\x\\a.txt", 0x21000000) +
                                            test_support::PackedBlock("not a zlib stream") + test_support::I32(0) +
                                            test_support::I32(0));
      break;
    case Scene::NoDescription: std::filesystem::remove(exe_dir_ / "Setup.inf"); break;
    default: WriteSetupPak(files_); break;
  }
  TSetupForm& form = OpenWindow();
  switch (c.scene) {
    case Scene::EmptyDirectoryOnly: Install(form, ""); break;
    case Scene::TargetNotCreatable:
      WriteFile(work_ / "blocker", "x");
      Install(form, work_ / "blocker\\app");
      break;
    case Scene::FailedThenInstalled:
      WriteFile(work_ / "blocker", "x");
      Install(form, work_ / "blocker\\app");
      Install(form, target);
      break;
    case Scene::InstalledThenFailed:
      Install(form, target);
      WriteFile(work_ / "blocker", "x");
      Install(form, work_ / "blocker\\app");
      break;
    case Scene::Nothing:
    case Scene::NoDescription: break;
    default: Install(form, target); break;
  }
  EXPECT_EQ(form.ExitCode(), c.code);
  // Exit changes nothing.
  if (!app_->Terminated()) SendMessageA(form.BitBtn3.Handle(), BM_CLICK, 0, 0);
  app_->ProcessMessages();
  EXPECT_TRUE(app_->Terminated());
  EXPECT_EQ(form.ExitCode(), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowExitCodeTest,
    ::testing::Values(ExitCodeCase{"Nothing", Scene::Nothing, setup_app::kCancelled},
                      ExitCodeCase{"EmptyDirectoryOnly", Scene::EmptyDirectoryOnly, setup_app::kCancelled},
                      ExitCodeCase{"Installed", Scene::Installed, setup_app::kInstalled},
                      ExitCodeCase{"DiskCancelled", Scene::DiskCancelled, setup_app::kCancelled},
                      ExitCodeCase{"NoArchive", Scene::NoArchive, setup_app::kFailed},
                      ExitCodeCase{"TargetNotCreatable", Scene::TargetNotCreatable, setup_app::kFailed},
                      ExitCodeCase{"DamagedArchive", Scene::DamagedArchive, setup_app::kFailed},
                      ExitCodeCase{"RecordedError", Scene::RecordedError, setup_app::kFailed},
                      ExitCodeCase{"FailedThenInstalled", Scene::FailedThenInstalled, setup_app::kInstalled},
                      ExitCodeCase{"InstalledThenFailed", Scene::InstalledThenFailed, setup_app::kFailed},
                      ExitCodeCase{"NoDescription", Scene::NoDescription, setup_app::kNotStarted}),
    [](const auto& info) { return std::string(info.param.name); });

// The window's log: the description, the target, every file (a split one
// twice), every box with its answer, the result.
TEST_F(InstallTest, LogHoldsEveryStep) {
  ASSERT_EQ(WriteSetupPak(files_, 40000), 2u);
  TSetupLog log;
  const std::string log_path = work_ / "setup.log";
  WriteFile(log_path, "");
  ASSERT_EQ(log.Open(log_path), "");
  TSetupForm& form = OpenWindow([&](TSetupForm& window) { window.SetLog(log); });
  const std::string target = work_ / "app";
  Install(form, target);
  ExpectLines(LogLines(log_path),
              {"Setup.inf: " + exe_dir_ / "Setup.inf", "Name: Tiny Notes", "Copyright: Example", "Dir: ",
               "target: " + target, "archive: " + exe_dir_ / "Setup.pak", "space: 1 MB needed, *",
               "file: " + target + "\\readme.txt (" + std::to_string(files_[0].data.size()) + " bytes)",
               "file: " + target + "\\notes.bin (*", "message: " + std::string(kDisk2), "answer: OK",
               "file continued: " + target + "\\notes.bin (60000 bytes)", "file: " + target + "\\empty.dat (0 bytes)",
               "files named: 3", "result: installed", "message: " + std::string(kInstalled), "answer: No"});
}

// A log line keeps UTF-8 characters whole and shows every control
// character (C0, DEL, C1) and every byte that is no UTF-8 as <0xNN>, each
// byte apart; several lines in one text become several log lines.
TEST_F(InstallTest, LogShowsControlsAndStrayBytes) {
  TSetupLog log;
  const std::string log_path = work_ / "setup.log";
  ASSERT_EQ(log.Open(log_path), "");
  log.Write("tab\there, DEL\x7F, \xC3\x9C" "bersicht \xE2\x82\xAC, C1 \xC2\x85, stray \xFF \x80, cut \xE2\x82");
  log.Write("first\r\nsecond\n\nthird");
  EXPECT_EQ(LogLines(log_path),
            (std::vector<std::string>{"tab<0x09>here, DEL<0x7F>, \xC3\x9C" "bersicht \xE2\x82\xAC, C1 <0xC2><0x85>, stray "
                                      "<0xFF> <0x80>, cut <0xE2><0x82>",
                                      "first", "second", "third"}));
}

struct SilentCase {
  const char* name;
  friend void PrintTo(const SilentCase& row, std::ostream* out) { *out << row.name; }
  std::optional<std::int64_t> free_minus_needed;  // none: the free space is unknown
  int code;
};

class SilentFreeSpaceTest : public InstallTest, public ::testing::WithParamInterface<SilentCase> {};

// The silent install checks the space the same way, shows nothing and
// tells the outcome by its exit code and the log.
TEST_P(SilentFreeSpaceTest, RefusesAnArchiveThatDoesNotFit) {
  const SilentCase& c = GetParam();
  WriteSetupPak(files_);
  std::optional<std::uint64_t> free;
  if (c.free_minus_needed) free = TotalSize(files_) + *c.free_minus_needed;
  setup_app::Options options;
  options.silent = true;
  const std::string target = work_ / "app";
  options.dir = target;
  const std::string log_path = work_ / "setup.log";
  TSetupLog log;
  ASSERT_EQ(log.Open(log_path), "");
  EXPECT_EQ(RunUnattended(options, TPackageSource(exe_dir_ / "setup.exe"), std::make_unique<ChosenFreeSpace>(free), log), c.code);
  EXPECT_EQ(boxes_, std::vector<Box>{});
  std::vector<std::string> lines = LogLines(log_path);
  ASSERT_GE(lines.size(), 2u);
  if (c.code == setup_app::kFailed) {
    EXPECT_EQ(FileNamesBelow(work_.Path()), std::vector<std::string>{"setup.log"});
    EXPECT_EQ(lines[lines.size() - 3], "error: " + NoSpace(target, 1, 0));
    EXPECT_EQ(lines[lines.size() - 2], "directory removed: " + target);
    EXPECT_EQ(lines.back(), "result: failed");
  } else {
    ExpectRestored(files_, target);
    EXPECT_EQ(lines.back(), "result: installed");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentFreeSpaceTest,
                         ::testing::Values(SilentCase{"OneByteShort", -1, setup_app::kFailed},
                                           SilentCase{"ExactlyEnough", 0, setup_app::kInstalled},
                                           SilentCase{"Unknown", std::nullopt, setup_app::kInstalled}),
                         [](const auto& info) { return std::string(info.param.name); });

// ----------------------------------------------------------- CreateDirPath

struct DirPathCase {
  const char* name;
  friend void PrintTo(const DirPathCase& row, std::ostream* out) { *out << row.name; }
  std::vector<std::string> files_before;  // regular files made first
  std::vector<std::string> dirs_before;   // directories made first
  std::string path;                       // below the root, or relative to it when relative
  bool relative;
  bool throws;
  std::vector<std::string> dirs_after;    // directories that must then exist, below the root
};

class CreateDirPathTest : public ::testing::TestWithParam<DirPathCase> {};

TEST_P(CreateDirPathTest, MakesEveryLevelOrThrows) {
  const DirPathCase& c = GetParam();
  TempDir root;
  for (const std::string& file : c.files_before) WriteFile(root / file, "x");
  for (const std::string& dir : c.dirs_before) std::filesystem::create_directories(root / dir);
  CurrentDirectory in_root(root.Path());
  std::string path = c.relative ? c.path : root.Path() + "\\" + c.path;
  if (c.throws) {
    try {
      CreateDirPath(path);
      ADD_FAILURE() << "no EInOutError for " << path;
    } catch (const EInOutError& error) {
      EXPECT_NE(error.ErrorCode(), 0u);
    }
  } else {
    EXPECT_NO_THROW(CreateDirPath(path));
  }
  for (const std::string& dir : c.dirs_after) EXPECT_TRUE(std::filesystem::is_directory(root / dir)) << dir;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateDirPathTest,
    ::testing::Values(DirPathCase{"NewSingleLevel", {}, {}, "new", false, false, {"new"}},
                      DirPathCase{"NestedLevels", {}, {}, "a\\b\\c", false, false, {"a", "a/b", "a/b/c"}},
                      DirPathCase{"Existing", {}, {"here/sub"}, "here\\sub", false, false, {"here/sub"}},
                      DirPathCase{"BelowExisting", {}, {"here"}, "here\\x\\y", false, false, {"here/x/y"}},
                      DirPathCase{"TrailingBackslash", {}, {}, "t\\u\\", false, false, {"t", "t/u"}},
                      DirPathCase{"ThroughARegularFile", {"file"}, {}, "file\\sub\\deeper", false, true, {}},
                      DirPathCase{"IsARegularFile", {"file"}, {}, "file", false, true, {}},
                      DirPathCase{"RelativeSingleLevel", {}, {}, "rel", true, false, {"rel"}},
                      DirPathCase{"RelativeNested", {}, {}, "rel\\deeper", true, false, {"rel", "rel/deeper"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
