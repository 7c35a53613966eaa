#pragma once

#include <cstdio>
#include <string>
#include <vector>

// What the command line needs of the system it runs on: its arguments, its standard output and
// its terminal. Each system has a file of its own behind this header; the build picks one.

// The arguments as the engine takes paths: the bytes given on Linux, UTF-8 on Windows (whose
// own arguments are UTF-16 and would lose any name outside the code page on the way to argv).
std::vector<std::string> commandArguments(int argc, char **argv);

// Makes standard input, output and error safe before any file is opened, and returns 0, or the
// errno of a standard output that was closed at start: the program would open its files on a
// closed one, and what it prints would go into them, so each is given the null device instead.
// On Windows the console also learns to show UTF-8 and to redraw a line in place.
int guardStandardOutput();

bool isTerminal(std::FILE *stream);
// The width of the terminal stream shows on, or 80 where it cannot be told.
int terminalColumns(std::FILE *stream);
