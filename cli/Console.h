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
// On Windows the console is also asked to carry out escape sequences.
int guardStandardOutput();

// Writes text (UTF-8) to stream in one piece: to a Windows console as UTF-16, whatever its code
// page, so that no character reaches it split; to a pipe or a file on Windows in the code page the
// shells read it in (CodePageText.h); on Linux as the bytes they are. Through the stream's buffer
// where it is not a console. False, with errno set, when the stream did not take it all.
bool writeText(std::FILE *stream, const std::string &text);

bool isTerminal(std::FILE *stream);
// Whether the terminal stream shows on carries out escape sequences such as erasing to the line's end.
bool showsEscapes(std::FILE *stream);
// The width of the terminal stream shows on, or 80 where it cannot be told.
int terminalColumns(std::FILE *stream);
