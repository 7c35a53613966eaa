#pragma once

#include "BatchRun.h"

#include <QString>
#include <QStringList>

#include <functional>

// A host that writes down every call a run makes, in order, as one line each.
class RecordingHost : public BatchHost
{
public:
    explicit RecordingHost(QString count = QStringLiteral("400")) : count(std::move(count)) {}

    QString readImageCount() const override;
    void busyOn() override;
    void busyOff() override;
    void progressStart(int maximum) override;
    void progressStep() override;
    void progressHide() override;
    void showMessage(const QString &text, const QString &caption) override;

    // The calls without the reads of the count and with runs of steps folded into "progressStep xN".
    QStringList summary() const;

    QString count;
    QStringList calls;
    // Runs at each step, so a test can act in the middle of a run.
    std::function<void(int step)> onStep;

private:
    int m_steps = 0;
};
