// The installer's entry: the application, its two windows, the message loop.
#include <windows.h>

#include "app/Browse.h"
#include "app/SetupFrm.h"
#include "app/pictures.h"
#include "ui/application.h"
#include "ui/dialogs.h"

namespace {

// Libraries are taken from the system directory only, never from beside the
// program (a download folder may hold anything).
void HardenProcess() {
  // No "insert a disk" boxes from the system for empty drives.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetDllDirectoryA("");
  using SetDefault = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto set_default = reinterpret_cast<SetDefault>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set_default != nullptr) set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  HardenProcess();
  ui::TApplication application;
  try {
    application.Initialize();
    application.Title = "Setup";
    application.SetIcon(ui::MakeIcon(pictures::ProgramIcon));
    application.CreateForm<TSetupForm>();
    application.CreateForm<TBrowseForm>();
    application.Run();
  } catch (...) {
    ui::HandleException();
    return 1;
  }
  return 0;
}
