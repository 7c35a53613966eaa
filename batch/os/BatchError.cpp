#include "BatchError.h"

#include "Folder.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>
#include <system_error>

std::string describeFailure(const char *action, const std::string &path, const std::string &reason)
{
    return std::string(action) + " \"" + path + "\". " + reason;
}

std::string describeFailure(const char *action, const std::string &path, int error)
{
    return describeFailure(action, path, std::generic_category().message(error));
}

std::string reasonOf(const std::exception &failure)
{
    if (dynamic_cast<const std::bad_alloc *>(&failure))
        return std::generic_category().message(ENOMEM);
    if (const auto *system = dynamic_cast<const std::system_error *>(&failure))
        return system->code().message();
    return failure.what();
}

std::string describeFailure(const char *action, const std::exception &failure)
{
    return std::string(action) + ": " + reasonOf(failure);
}

namespace {

// The length of the valid UTF-8 sequence starting at `at`, or 0 where there is none.
std::size_t validSequence(const std::string &bytes, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return std::uint8_t(bytes[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF; // the second byte's range, which rules out overlong forms and surrogates
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    if (at + length > bytes.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::string displayPath(const std::string &folder, const std::string &name)
{
    std::string path = folder + name;
    const bool root = path.size() == 1 || (path.size() == 3 && path[1] == ':');
    if (!root && !path.empty() && path.back() == kPathSeparator)
        path.pop_back();
    return displayPath(path);
}

std::string displayPath(const std::string &path)
{
    std::string shown;
    for (std::size_t at = 0; at < path.size();) {
        // A backslash is escaped too, or "\xE9" typed in a name would read as the byte; and so
        // are control characters, so that a name with a newline stays on its line. Where the
        // backslash separates folders, no name holds one, and it stays as the user knows it.
        const std::uint8_t byte = std::uint8_t(path[at]);
        const bool escaped = byte == '\\' ? kPathSeparator != '\\' : byte < 0x20 || byte == 0x7F;
        const std::size_t length = escaped ? 0 : validSequence(path, at);
        if (length == 0) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            shown += code;
            ++at;
            continue;
        }
        shown.append(path, at, length);
        at += length;
    }
    return shown;
}
