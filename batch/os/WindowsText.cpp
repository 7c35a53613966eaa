/*
 * Converts text between UTF-8 and UTF-16 with the Win32 calls, and words system error codes in
 * UTF-8 by way of utf8FromWide().
 */
#include "WindowsText.h"

#include <windows.h>

#include <string>

std::wstring wideFromUtf8(const std::string &utf8)
{
    if (utf8.empty())
        return {};
    std::wstring text(utf8.size(), L'\0'); // never more UTF-16 units than UTF-8 bytes
    // The call returns the units it wrote, so the resize drops the spare ones: "é" is 2 bytes but
    // 1 unit.
    text.resize(std::size_t(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), int(text.size()))));
    return text;
}

std::string utf8FromWide(const wchar_t *text, std::size_t length)
{
    if (length == 0)
        return {};
    // With no buffer the call only measures; the second one converts.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    std::string bytes(std::size_t(size > 0 ? size : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, int(length), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

std::string systemReason(unsigned long error)
{
    wchar_t *text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast and the
    // LocalFree() below.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string reason = length > 0 ? utf8FromWide(text, length) : "Error " + std::to_string(error);
    ::LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}
