#pragma once

// bmpfill with arguments: one run without a window (--count N [--into DIR]), or a check of a
// folder a run wrote (--verify DIR). Needs no display. Returns the process's exit code:
// 0 done, 1 failed, 2 refused (no free folder number, too little room), 64 a usage error.
int runCommandLine(int argc, char **argv);
