#include "TimeOfDay.h"

#include "WindowsText.h"

#include <windows.h>

std::string currentTimeOfDay()
{
    // The user's long time format, as the control panel sets it, with the clock's local time.
    wchar_t text[128];
    const int length = ::GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, nullptr, nullptr, text, int(std::size(text)));
    return length > 1 ? utf8FromWide(text, std::size_t(length - 1)) : std::string();
}
