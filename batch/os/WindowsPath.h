#pragma once

#include <string>

// Paths on Windows as its users type them and as its calls take them. Built on Windows only.

// The path given, made full once, so that what a run checks, opens, writes into and shows is one
// and the same folder: "D:" and "D:sub" from the current folder of drive D, a relative path from
// the current folder, '/' as '\', and without the blanks and dots Windows drops from the end of a
// name (a batch file's "set X=... " leaves one). A path given with "\\?\" is taken as it stands,
// as the system takes it. Empty where the system cannot make it full.
std::string fullPath(const std::string &given);

// A full path as the system's calls take it: with the prefix that lifts the limit of 260
// characters and turns off any further rewriting ("\\?\UNC\" for a share).
std::wstring systemPath(const std::string &full);

// A path the system gave in its "\\?\" form as a user types it ("\\?\UNC\srv\x" is "\\srv\x",
// "\\?\C:\x" is "C:\x"), wherever that names the same thing; else as it is.
std::string userPath(const std::wstring &path);
