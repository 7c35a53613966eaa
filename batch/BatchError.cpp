/*
 * Builds the text of a failure from action, path and system reason in one substitution, so a "%3"
 * inside a path stays literal.
 */
#include "BatchError.h"

#include <system_error>

QString describeFailure(const char *action, const QString &path, int error)
{
    return QStringLiteral("%1 \"%2\". %3")
        .arg(QString::fromUtf8(action), path, QString::fromStdString(std::generic_category().message(error)));
}
