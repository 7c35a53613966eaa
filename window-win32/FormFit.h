#pragma once

#include <windows.h>

#include <string>

// The designed form was laid out for MS PGothic. Its places hold wherever a caption fits; where
// the face the system gives needs more, these make the room, moving as little as they can.

// The width caption needs in control's font.
int captionWidth(HWND control, const std::wstring &caption);

// Widens control until `width` of it is uncovered by the siblings that start to its right on
// its rows, moving those by what it grew into them.
void makeRoom(HWND control, int width);

// Moves the window wholly inside the desktop's work area, as little as it can be; its top-left
// corner stays visible above all.
void placeInsideWorkArea(HWND window);
