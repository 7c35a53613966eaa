/*
 * Callbacks append to one shared list in the order they come, and summary() condenses a copy
 * without changing it.
 */
#include "RecordingHost.h"

QString RecordingHost::readImageCount() const
{
    const_cast<RecordingHost *>(this)->calls << QStringLiteral("readImageCount");
    return count;
}

void RecordingHost::busyOn()
{
    calls << QStringLiteral("busyOn");
}

void RecordingHost::busyOff()
{
    calls << QStringLiteral("busyOff");
}

void RecordingHost::progressStart(int maximum)
{
    calls << QStringLiteral("progressStart %1").arg(maximum);
}

void RecordingHost::progressStep()
{
    calls << QStringLiteral("progressStep");
    // m_steps advances only while onStep is set, so steps taken before that are not in its number.
    if (onStep)
        onStep(++m_steps);
}

void RecordingHost::progressHide()
{
    calls << QStringLiteral("progressHide");
}

void RecordingHost::showMessage(const QString &text, const QString &caption)
{
    calls << QStringLiteral("showMessage %1 | %2").arg(text, caption);
}

QStringList RecordingHost::summary() const
{
    QStringList folded;
    int steps = 0;
    const auto flushSteps = [&] {
        if (steps > 0)
            folded << QStringLiteral("progressStep x%1").arg(steps);
        steps = 0;
    };
    for (const QString &call : calls) {
        if (call == QLatin1String("progressStep")) {
            ++steps;
            continue;
        }
        // A count read ends a run too, though it is left out: two steps, a read and a step give
        // x2, then x1.
        flushSteps();
        if (call != QLatin1String("readImageCount"))
            folded << call;
    }
    // Steps at the very end have no later call to flush them.
    flushSteps();
    return folded;
}
