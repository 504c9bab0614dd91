// Windows only: the program's one text form, UTF-8, and the system's forms,
// converted at the edges where text meets a Windows call: UTF-16 for the
// wide calls, a code page (the system's ANSI code page for an ANSI window
// or a file read with the system's profile reader, the console's for its
// output) where nothing wider is offered.
#pragma once

#include <string>

namespace host {

// UTF-8 to UTF-16. A byte sequence that is no UTF-8 becomes U+FFFD, which
// no file name can hold, so that such a name is never taken for another.
std::wstring Utf8ToWide(const std::string& text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string WideToUtf8(const std::wstring& text);

// Text in code page code_page (CP_ACP for the system's ANSI code page) to
// UTF-8, and back. Back, a character the code page cannot hold becomes the
// code page's default character: for texts shown, never for names.
std::string CodePageToUtf8(unsigned code_page, const std::string& text);
std::string Utf8ToCodePage(unsigned code_page, const std::string& text);

// The system's text for a Windows error code (GetLastError's, or an
// HRESULT), without its closing line end and full stop; empty when the
// system has none. LastErrorText uses it.
std::string SystemErrorText(unsigned long code);

}  // namespace host
