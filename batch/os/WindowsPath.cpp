#include "WindowsPath.h"

#include "WindowsText.h"

#include <windows.h>

namespace {

const std::wstring kLiteral = L"\\\\?\\";
const std::wstring kLiteralShare = L"\\\\?\\UNC\\";

// What the system's own rewriting makes of path, or nothing where it cannot.
std::wstring rewritten(const std::wstring &path)
{
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::wstring full(size, L'\0');
    full.resize(::GetFullPathNameW(path.c_str(), size, full.data(), nullptr));
    return full;
}

} // namespace

std::string fullPath(const std::string &given)
{
    const std::wstring wide = wideFromUtf8(given);
    if (wide.starts_with(kLiteral))
        return given;
    return utf8FromWide(rewritten(wide));
}

std::wstring systemPath(const std::string &full)
{
    const std::wstring wide = wideFromUtf8(full);
    if (wide.starts_with(kLiteral) || wide.starts_with(L"\\\\.\\"))
        return wide;
    if (wide.starts_with(L"\\\\"))
        return kLiteralShare + wide.substr(2);
    return kLiteral + wide;
}

std::string userPath(const std::wstring &path)
{
    std::wstring plain;
    if (path.starts_with(kLiteralShare))
        plain = L"\\\\" + path.substr(kLiteralShare.size());
    else if (path.starts_with(kLiteral) && path.size() > kLiteral.size() + 1 && path[kLiteral.size() + 1] == L':')
        plain = path.substr(kLiteral.size());
    else
        return utf8FromWide(path);
    // A name ending in a dot or a blank would be read as another without the prefix.
    return utf8FromWide(rewritten(plain) == plain ? plain : path);
}
