#pragma once

#include <string>

// Windows speaks UTF-16; the program's texts and paths are UTF-8. Built on Windows only, for the
// files there that cross that line (the Folder, the console, the clock, the form).
std::wstring wideFromUtf8(const std::string &utf8);
std::string utf8FromWide(const wchar_t *text, std::size_t length);
inline std::string utf8FromWide(const std::wstring &text)
{
    return utf8FromWide(text.data(), text.size());
}
// The system's own words for an error code (a DWORD), as FormatMessage gives them, without the
// closing line break.
std::string systemReason(unsigned long error);
