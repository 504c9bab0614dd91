// libFuzzer target: arbitrary bytes read as an uninstall record
// (app/install/uninstall_record.h). ParseRecord may throw EDamagedRecord and
// nothing else. A record it returns must name its program, hold only paths
// that are safe relative names, and format back (FormatRecord must not
// refuse it) to a text that parses to the same record and formats to the
// same text again.
//
// Input: byte 0 holds the settings (bit 0: the rest is the record's body,
// and the target seals it with its end line, so that the fuzzer reaches
// the line checks behind the checksum; else the rest is the record as it
// is); the rest is the text.
#include <cstdint>
#include <string>

#include "app/install/uninstall_record.h"
#include "archive/paths.h"
#include "bundle/bundle.h"
#include "fuzz/archive_scene.h"
#include "platform/error.h"

namespace {

std::string Sealed(std::string body) {
  if (body.empty() || body.back() != '\n') body += '\n';
  bundle::Sha256 hash;
  hash.Update(body.data(), body.size());
  return body + "end=" + bundle::HexText(hash.Finish()) + "\n";
}

bool Same(const TUninstallRecord& a, const TUninstallRecord& b) {
  if (a.AppId != b.AppId || a.Name != b.Name || a.Entries != b.Entries || a.Shortcuts != b.Shortcuts ||
      a.Dirs != b.Dirs || a.MadeRoot != b.MadeRoot || a.MadeAbove != b.MadeAbove || a.Files.size() != b.Files.size())
    return false;
  for (std::size_t i = 0; i < a.Files.size(); ++i)
    if (a.Files[i].Path != b.Files[i].Path || a.Files[i].Size != b.Files[i].Size ||
        a.Files[i].Sha256 != b.Files[i].Sha256)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) text = Sealed(text);
  TUninstallRecord record;
  try {
    record = ParseRecord(text);
  } catch (const EDamagedRecord&) {
    return 0;
  }
  if (record.AppId.empty()) fuzz::Fail("a record that names no program");
  for (const std::string& dir : record.Dirs)
    if (!archive::IsSafeRelativeName(dir)) fuzz::Fail("an unsafe directory: " + archive::Printable(dir));
  for (const TRecordedFile& file : record.Files)
    if (!archive::IsSafeRelativeName(file.Path)) fuzz::Fail("an unsafe file: " + archive::Printable(file.Path));
  std::string again;
  try {
    again = FormatRecord(record);
  } catch (const host::InvalidArgument& refused) {
    fuzz::Fail(std::string("a record that parses cannot be written: ") + refused.what());
  }
  TUninstallRecord reread;
  try {
    reread = ParseRecord(again);
  } catch (const EDamagedRecord& damage) {
    fuzz::Fail(std::string("a written record cannot be read: ") + damage.what());
  }
  if (!Same(record, reread)) fuzz::Fail("a record reads back as another one");
  if (FormatRecord(reread) != again) fuzz::Fail("a record writes another text the second time");
  return 0;
}
