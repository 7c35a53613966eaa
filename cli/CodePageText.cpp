#include "CodePageText.h"

#include "WindowsText.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

// A line in code page, or nothing when a character of it is not there. Best fit is turned off,
// and the default character looked for: either would stand one character for another.
std::optional<std::string> lineInCodePage(std::wstring_view line, UINT codePage)
{
    if (line.empty())
        return std::string();
    BOOL usedDefault = FALSE;
    int size = ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, line.data(), int(line.size()), nullptr, 0, nullptr, &usedDefault);
    const bool takesFlags = size > 0;
    // A few code pages take neither (GB 18030, the ISO 2022 and ISCII ones): there, what comes back
    // must be the line itself.
    if (!takesFlags)
        size = ::WideCharToMultiByte(codePage, 0, line.data(), int(line.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0 || usedDefault)
        return std::nullopt;
    std::string bytes(std::size_t(size), '\0');
    ::WideCharToMultiByte(codePage, takesFlags ? WC_NO_BEST_FIT_CHARS : 0, line.data(), int(line.size()), bytes.data(), size,
                          nullptr, takesFlags ? &usedDefault : nullptr);
    if (!takesFlags) {
        std::wstring back(line.size() * 2, L'\0');
        back.resize(std::size_t(std::max(0, ::MultiByteToWideChar(codePage, 0, bytes.data(), size, back.data(), int(back.size())))));
        if (back != line)
            return std::nullopt;
    }
    return bytes;
}

} // namespace

unsigned outputCodePage()
{
    const UINT console = ::GetConsoleOutputCP();
    return console != 0 ? console : ::GetACP();
}

std::string textInCodePage(const std::string &text, unsigned codePage)
{
    if (codePage == CP_UTF8)
        return text;
    const std::wstring wide = wideFromUtf8(text);
    std::string bytes;
    for (std::size_t start = 0; start < wide.size();) {
        const std::size_t end = std::min(wide.find(L'\n', start), wide.size());
        const std::optional<std::string> line = lineInCodePage(std::wstring_view(wide).substr(start, end - start), codePage);
        bytes += line ? *line
                      : "bmpfill: this line cannot be written in code page " + std::to_string(codePage) +
                            ", which lacks a character of it (after \"chcp 65001\" it is written in UTF-8)";
        if (end < wide.size())
            bytes += '\n';
        start = end + 1;
    }
    return bytes;
}
