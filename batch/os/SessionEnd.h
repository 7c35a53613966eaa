#pragma once

#include <chrono>

// A Windows session that ends (logoff, shutdown, an installer's restart) ends a run as a closed
// console does. A program that links USER32 learns of it only through its windows' messages, not
// through the console's events: while a guard (Interruption) lives, a hidden window of its own
// takes those messages for the command line; the form passes on what its window gets. Built on
// Windows only.

// Notes the session's end as the guard in force notes a closed console (129): the run starts no
// new file and cuts the files under way. Nothing when no guard lives.
void noteSessionEnd();

// Returns true once no file is being written (each cut or finished), false after `most`: what a
// window waits for before it lets Windows end the process.
bool waitForFilesUnderWay(std::chrono::milliseconds most);
