#pragma once

#include <string>

// The folder holding this program's executable, as the system names it, ending with a separator:
// where the window's runs make their folders. Throws BatchError with the system's reason.
std::string programFolderPath();
