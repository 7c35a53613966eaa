#include "CommandLine.h"
#include "Console.h"
#include "TForm1.h"
#include "TimeOfDay.h"
#include "WindowsText.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int showWindow(BatchEnvironment environment)
{
    TForm1 Form1(std::move(environment));
    return Form1.run(SW_SHOWDEFAULT);
}

#ifndef BMPFILL_CONSOLE
// What Explorer passes when a folder is dropped onto the program: one argument, a folder.
bool isDroppedFolder(const std::vector<std::string> &arguments)
{
    if (arguments.size() != 2 || arguments[1].starts_with('-'))
        return false;
    const DWORD attributes = ::GetFileAttributesW(wideFromUtf8(arguments[1]).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Typed into a console, the Windows program prints there, unless its output goes elsewhere
// already; the console does not wait for it as it waits for its twin bmpfill.com.
void printInTheConsoleItCameFrom()
{
    if (::GetStdHandle(STD_OUTPUT_HANDLE) != nullptr || !::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    (void)std::freopen("CONOUT$", "w", stdout);
    (void)std::freopen("CONOUT$", "w", stderr);
}
#endif

} // namespace

// One program for both faces: with arguments the command line, without them the window.
// bmpfill.com is a console program, so that a script waits for it and reads what it prints;
// bmpfill.exe is a Windows program, so that a double-click shows no console, and a folder dropped
// onto it is where its window's runs go.
int main(int argc, char *argv[])
{
#ifdef BMPFILL_CONSOLE
    if (argc > 1)
        return runCommandLine(argc, argv);
    // Started from Explorer, the console was made for this program alone: it goes, and only the
    // window stays. Started from a console, that console is the user's and stays.
    DWORD processes[2];
    if (::GetConsoleProcessList(processes, 2) == 1)
        ::FreeConsole();
    return showWindow(BatchEnvironment::forThisProgram(currentTimeOfDay));
#else
    const std::vector<std::string> arguments = commandArguments(argc, argv);
    if (argc > 1 && !isDroppedFolder(arguments)) {
        printInTheConsoleItCameFrom();
        return runCommandLine(argc, argv);
    }
    BatchEnvironment environment = BatchEnvironment::forThisProgram(currentTimeOfDay);
    if (argc > 1)
        environment.programFolder = arguments[1];
    return showWindow(std::move(environment));
#endif
}
