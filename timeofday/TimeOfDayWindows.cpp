#include "TimeOfDay.h"

#include <windows.h>

std::string currentTimeOfDay()
{
    // The user's long time format, as the control panel sets it, with the clock's local time.
    wchar_t text[128];
    const int length = ::GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, nullptr, nullptr, text, int(std::size(text)));
    if (length <= 1)
        return {};
    std::string utf8(std::size_t(length) * 4, '\0');
    utf8.resize(std::size_t(::WideCharToMultiByte(CP_UTF8, 0, text, length - 1, utf8.data(), int(utf8.size()), nullptr, nullptr)));
    return utf8;
}
