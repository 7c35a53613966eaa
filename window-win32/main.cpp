#include "CommandLine.h"
#include "Console.h"
#include "ExplorerStart.h"
#include "TForm1.h"
#include "TimeOfDay.h"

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
// bmpfill.com is a console program, so that a script waits for it and reads what it prints (and
// started from Explorer, it says so); bmpfill.exe is a Windows program, so that a double-click
// shows no console, and a folder dropped onto it is where its window's runs go.
int main(int argc, char *argv[])
{
    const std::vector<std::string> arguments = commandArguments(argc, argv);
#ifdef BMPFILL_CONSOLE
    // Started from Explorer, the console was made for this program alone and closes with it: it
    // says what it is and waits to be read. Started from a console, that console is the user's.
    switch (twinStart(arguments.size(), isDroppedFolder(arguments), aloneInItsConsole())) {
    case TwinStart::CommandLine:
        return runCommandLine(argc, argv);
    case TwinStart::Window:
        return showWindow(BatchEnvironment::forThisProgram(currentTimeOfDay));
    case TwinStart::SayWhatItIs:
    case TwinStart::SayHowToCheckFolder:
        break;
    }
    return explainTwin(arguments);
#else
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
