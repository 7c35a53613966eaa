#include "CommandLine.h"
#include "TForm1.h"
#include "TimeOfDay.h"

#include <windows.h>

// One program for both faces: with arguments the command line (a console program, so that a
// script waits for it and reads what it prints), without them the window.
int main(int argc, char *argv[])
{
    if (argc > 1)
        return runCommandLine(argc, argv);
    // Started from Explorer, the console was made for this program alone: it goes, and only the
    // window stays. Started from a console, that console is the user's and stays.
    DWORD processes[2];
    if (::GetConsoleProcessList(processes, 2) == 1)
        ::FreeConsole();
    TForm1 Form1(BatchEnvironment::forThisProgram(currentTimeOfDay));
    return Form1.run(SW_SHOWDEFAULT);
}
