#include "BatchError.h"

#include <system_error>

QString describeFailure(const char *action, const QString &path, int error)
{
    return QStringLiteral("%1 \"%2\". %3")
        .arg(QString::fromUtf8(action), path, QString::fromStdString(std::generic_category().message(error)));
}

namespace {

// The length of the valid UTF-8 sequence starting at `at`, or 0 where there is none.
qsizetype validSequence(const QByteArray &bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return quint8(bytes[i]); };
    const quint8 lead = byte(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    quint8 low = 0x80, high = 0xBF; // the second byte's range, which rules out overlong forms and surrogates
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    if (at + length > bytes.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

} // namespace

QString displayPath(const QByteArray &path)
{
    QString shown;
    for (qsizetype at = 0; at < path.size();) {
        // A backslash is escaped too, or "\xE9" typed in a name would read as the byte; and so
        // are control characters, so that a name with a newline stays on its line.
        const quint8 byte = quint8(path[at]);
        const qsizetype length = byte == '\\' || byte < 0x20 || byte == 0x7F ? 0 : validSequence(path, at);
        if (length == 0) {
            shown += QStringLiteral("\\x") + QString::number(quint8(path[at]), 16).toUpper().rightJustified(2, QLatin1Char('0'));
            ++at;
            continue;
        }
        shown += QString::fromUtf8(path.constData() + at, length);
        at += length;
    }
    return shown;
}
