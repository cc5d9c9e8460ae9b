// SPDX-License-Identifier: MIT
// Windows only: names as the system takes them and its errors as the programs word them. The programs
// hold file names in UTF-8; the system's calls take UTF-16. An error is worded as the same error is on
// the other systems ("No such file or directory"), so a message reads the same everywhere.
#pragma once

#include <string>

namespace qel {

// The UTF-16 form of a UTF-8 name; false when the name is not valid UTF-8.
bool WideName(const std::string& utf8, std::wstring& wide);
// The UTF-8 form of a UTF-16 name.
std::string Utf8Name(const std::wstring& wide);
// The words for a system error code (GetLastError()).
std::string SystemErrorText(unsigned long error);

} // namespace qel
