#include "WindowsText.h"

#include <windows.h>

std::wstring wideFromUtf8(const std::string &utf8)
{
    if (utf8.empty())
        return {};
    std::wstring text(utf8.size(), L'\0'); // never more UTF-16 units than UTF-8 bytes
    text.resize(std::size_t(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), int(text.size()))));
    return text;
}

std::string utf8FromWide(const wchar_t *text, std::size_t length)
{
    if (length == 0)
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    std::string bytes(std::size_t(size > 0 ? size : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, int(length), bytes.data(), size, nullptr, nullptr);
    return bytes;
}
