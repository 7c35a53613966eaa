#pragma once

// Included before anything else in the test build of the Windows OS unit: its calls to the system
// go through StrictWin32, which refuses what Windows refuses.

#include "StrictWin32.h"

#define CreateFileW strictCreateFileW
#define ReadFile strictReadFile
#define WriteFile strictWriteFile
#define CloseHandle strictCloseHandle
#define GetFileInformationByHandleEx strictGetFileInformationByHandleEx
