/*
 * Makes a uniquely named folder for a test, removes it afterwards, and converts between native
 * paths and the byte strings the engine takes.
 */
#include "TempFolder.h"

#include "Folder.h"

#include <random>
#include <stdexcept>
#include <system_error>

TempFolder::TempFolder()
{
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() / ("bmpfill-test-" + std::to_string(entropy()));
        // False means the name is already taken, so another is tried; other errors throw.
        if (std::filesystem::create_directory(candidate)) {
            // The long form, as the engine names it: a Windows temporary folder may come in short names.
            m_path = std::filesystem::canonical(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // A test may have taken its own rights away, and without them remove_all could not empty the
    // folder. Errors are dropped because a destructor must not throw.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempFolder::bytesOf(const std::filesystem::path &path)
{
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

std::filesystem::path TempFolder::pathOf(const std::string &bytes)
{
#ifdef _WIN32
    // Built from char8_t, since Windows would read plain char in the active code page.
    return std::filesystem::path(std::u8string(bytes.begin(), bytes.end()));
#else
    return std::filesystem::path(bytes);
#endif
}

std::string separator()
{
    return std::string(1, kPathSeparator);
}
