#pragma once

#include <string>

// What Windows' shells read of a program's output to a pipe or a file. cmd (for /f, set /p) and
// PowerShell 5.1 take those bytes in the console's code page, not as UTF-8: a path written in
// UTF-8 reaches a script on a Japanese Windows (code page 932) as another name.

// The code page output to a pipe or a file is read in: the console's output code page (65001 after
// "chcp 65001"), or the system's ANSI code page where the program has no console.
unsigned outputCodePage();

// Text (UTF-8) in code page, line by line. A line the code page cannot hold whole is not written
// with stand-ins: a path with "?" for a character, or "¥" given as the backslash that looks like
// it in code page 932, would name another folder. That line says instead that it cannot be
// written in this code page.
std::string textInCodePage(const std::string &text, unsigned codePage);
