#pragma once

#include <exception>
#include <stdexcept>
#include <string>

// A failure that ends a batch run. The message is what the user reads in the
// application's error box, so it names the path involved and the system's reason.
// Texts are UTF-8 throughout the engine; a host converts them for its screen.
class BatchError : public std::runtime_error
{
public:
    explicit BatchError(const std::string &message) : std::runtime_error(message) {}
};

// "Cannot create folder "/x/kuzu000". File exists": the failing action, the path and the reason.
std::string describeFailure(const char *action, const std::string &path, const std::string &reason);
// The same with errno's text as the reason.
std::string describeFailure(const char *action, const std::string &path, int error);
// The system's words for a failure that is not a BatchError: memory or threads running short
// ("Cannot allocate memory", "Resource temporarily unavailable"), or the exception's own text.
std::string reasonOf(const std::exception &failure);
// "Cannot start a writer thread: Resource temporarily unavailable", for such a failure that
// concerns no path.
std::string describeFailure(const char *action, const std::exception &failure);

// A path as the system holds it, for a person or a script to read: UTF-8 as it is, and every
// byte that is not part of valid UTF-8, a control character or a backslash as \xNN, so that two
// different names never read the same and every name stays on one line.
std::string displayPath(const std::string &path);
// name in folder (a path ending with a separator), or the folder itself, shown as above and as the
// user would type it: without a separator at the end, but for a root such as "/" or "C:\".
std::string displayPath(const std::string &folder, const std::string &name);
