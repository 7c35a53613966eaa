#pragma once

#include <functional>

class Folder;

// How many writers a run uses: one per core, up to the most that still helped when measured
// (see the README's benchmark section).
int defaultWriterCount();

// Writes the files of serials 1 to count into folder with `writers` threads, each stamping and
// writing its own copy of the test image. Serials are handed out in order. fileDone runs on the
// calling thread, once per finished file, while it waits; the writers never wait for it.
//
// On the first failure no new file starts; files already started finish or fail. Then the
// failure of the lowest serial that failed is thrown, as BatchError, once every writer has stopped.
void writeNumberedFiles(const Folder &folder, int count, int writers, const std::function<void()> &fileDone);
