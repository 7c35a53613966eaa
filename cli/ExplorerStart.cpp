#include "ExplorerStart.h"

#include "BatchError.h"
#include "Console.h"
#include "WindowsPath.h"
#include "WindowsText.h"

#include <windows.h>

#include <cstdio>

bool isDroppedFolder(const std::vector<std::string> &arguments)
{
    if (arguments.size() != 2 || arguments[1].starts_with('-') || arguments[1] == "/?")
        return false;
    const DWORD attributes = ::GetFileAttributesW(wideFromUtf8(arguments[1]).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool aloneInItsConsole()
{
    // Hidden consoles (a program started with CREATE_NO_WINDOW, a scheduled task) have nobody to
    // read them or press a key.
    DWORD processes[2];
    return ::GetConsoleProcessList(processes, 2) == 1 && ::GetConsoleWindow() != nullptr;
}

TwinStart twinStart(std::size_t argumentCount, bool droppedFolder, bool alone)
{
    // Alone, anything but Explorer's two ways of starting it is a script's or a shortcut's: it runs
    // as given, and never waits for a key that nobody may be there to press.
    if (alone && argumentCount <= 1)
        return TwinStart::SayWhatItIs;
    if (alone && droppedFolder)
        return TwinStart::SayHowToCheckFolder;
    return argumentCount <= 1 ? TwinStart::Window : TwinStart::CommandLine;
}

std::string twinExplanation(const std::string &program, const std::string &folder)
{
    // Each line fits a console of 80 columns, where a Japanese character takes two.
    if (folder.empty())
        return "bmpfill.com は bmpfill のコマンドライン版で、スクリプトから使うものです。\n"
               "ウィンドウで使うには、bmpfill.exe をダブルクリックしてください。\n"
               "使い方は、コマンドプロンプトで次のように入力すると表示されます:\n"
               "  \"" + program + "\" --help\n"
               "\n"
               "bmpfill.com is the command-line twin of bmpfill, for scripts.\n"
               "For the window, double-click bmpfill.exe.\n"
               "For how to use it, type this in the command prompt:\n"
               "  \"" + program + "\" --help\n";
    const std::string check = "  \"" + program + "\" --verify \"" + folder + "\"\n";
    return "bmpfill.com はコマンドライン版で、ドロップされたフォルダには何もしません。\n"
           "ファイルを確かめるには、コマンドプロンプトで次のように入力します:\n" +
           check +
           "書き込むには、フォルダを bmpfill.exe にドロップしてください。\n"
           "\n"
           "bmpfill.com is the command-line twin, and does nothing with a dropped folder.\n"
           "To check the files in that folder, type this in the command prompt:\n" +
           check + "To write files into it, drop the folder onto bmpfill.exe instead.\n";
}

namespace {

std::string thisProgram()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return "bmpfill.com";
        if (length < path.size()) {
            path.resize(length);
            return displayPath(userPath(path));
        }
        path.resize(path.size() * 2);
    }
}

constexpr wchar_t kTwinTitle[] = L"bmpfill.com: コマンドライン版 / the command-line twin";

// Any key, pressed after the text was shown; what was typed before it is dropped.
void waitForKey()
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(input, &mode))
        return;
    ::FlushConsoleInputBuffer(input);
    INPUT_RECORD record {};
    DWORD read = 0;
    while (::ReadConsoleInputW(input, &record, 1, &read) && read == 1)
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            return;
}

} // namespace

int explainTwin(const std::vector<std::string> &arguments)
{
    const bool folder = arguments.size() > 1;
    // The console's window, titled with this program's path until now, says what it holds.
    ::SetConsoleTitleW(kTwinTitle);
    // Unread, the text is no reason to hold the console.
    if (guardStandardOutput() == 0 &&
        writeText(stdout, twinExplanation(thisProgram(), folder ? displayPath(arguments[1]) : std::string()) +
                              "\n何かキーを押すと閉じます。 Press any key to close.\n"))
        waitForKey();
    return folder ? 64 : 0;
}
