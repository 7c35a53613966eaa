#pragma once

#include <string>
#include <vector>

// How a Windows program of bmpfill was started: from a console the user works in, or by Explorer.
// Explorer gives a console program a console of its own, which closes as soon as the program ends:
// a double-click on bmpfill.com, or a folder dropped onto it, would flash past unread.

// What Explorer passes when a folder is dropped onto a program: one argument, an existing folder.
bool isDroppedFolder(const std::vector<std::string> &arguments);

// Whether this program is the only one in its console: Explorer made that console for it, and it
// closes when the program ends. Never so without a console, or with one that shows no window.
bool aloneInItsConsole();

// What bmpfill.com does, given how many arguments it has (the program's name included), whether
// they are a dropped folder, and whether it is alone in its console.
enum class TwinStart {
    CommandLine, // options, or anything typed in a console the user keeps: the command line
    Window, // no arguments in a console the user keeps: the window, which is the same program
    SayWhatItIs, // double-clicked: what this program is and where the window is, until a key
    SayHowToCheckFolder, // a folder dropped onto it: how to check that folder, and how to write into it
};
TwinStart twinStart(std::size_t argumentCount, bool droppedFolder, bool alone);

// The text for SayWhatItIs (folder empty) or SayHowToCheckFolder, in Japanese and in English.
// program: this program's own path, as a command names it.
std::string twinExplanation(const std::string &program, const std::string &folder);

// Titles this program's console "bmpfill.com: コマンドライン版 / the command-line twin", shows
// twinExplanation there and waits for a key, so that the console does not
// close before it is read. Returns the exit code: 0 for the plain start, 64 (a usage the command
// line did not take) for a folder.
int explainTwin(const std::vector<std::string> &arguments);
