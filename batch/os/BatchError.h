#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// A failure that ends a batch run. The message is what the user reads in the
// application's error box, so it names the path involved and the system's reason.
class BatchError : public std::runtime_error
{
public:
    explicit BatchError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// "Cannot create folder "/x/kuzu000". File exists": the failing action, the path and errno's text.
QString describeFailure(const char *action, const QString &path, int error);

// A path as the system holds it, for a person or a script to read: UTF-8 as it is, and every
// byte that is not part of valid UTF-8, a control character or a backslash as \xNN, so that two
// different names never read the same and every name stays on one line.
QString displayPath(const QByteArray &path);
