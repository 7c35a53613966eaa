#pragma once

// bmpfill with arguments: one run without a window (--count N [--into DIR]), runs until a volume
// is full to its reserve (--fill --into DIR [--leave MB]), or a check of a folder a run wrote
// (--verify DIR). Needs no display. Returns the process's exit code, as --help lists them.
int runCommandLine(int argc, char **argv);
