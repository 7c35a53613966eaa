#pragma once

#include <filesystem>
#include <string>

// A folder of its own under the system's temporary folder for one test, removed with everything
// in it, whatever the names, when the test ends. Paths are as the engine takes them: bytes on
// Linux, UTF-8 on Windows.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    // Without a separator at the end.
    std::string path() const { return bytesOf(m_path); }
    // name inside the folder.
    std::string operator/(const std::string &name) const { return bytesOf(m_path / pathOf(name)); }
    const std::filesystem::path &native() const { return m_path; }

    static std::string bytesOf(const std::filesystem::path &path);
    static std::filesystem::path pathOf(const std::string &bytes);

private:
    std::filesystem::path m_path;
};

// What the engine writes between a folder and the names in it.
std::string separator();
