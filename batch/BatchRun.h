#pragma once

#include "Writers.h"

#include <QByteArray>
#include <QString>

#include <functional>

class Folder;

// What a run needs from the window that starts it. A run reports only through these
// operations, so it can be driven from tests and benchmarks without a window.
class BatchHost
{
public:
    virtual ~BatchHost() = default;

    // The count display's text: a run converts it each time it needs the number.
    virtual QString readImageCount() const = 0;
    virtual void busyOn() = 0;
    virtual void busyOff() = 0;
    // Minimum 0, then the maximum, then position 0, then visible.
    virtual void progressStart(int maximum) = 0;
    virtual void progressStep() = 0;
    virtual void progressHide() = 0;
    // Modal, OK button only, no icon; returns when the user has closed it.
    virtual void showMessage(const QString &text, const QString &caption) = 0;
};

// Where a run writes, what time it is and how much room there is. The real
// program uses forThisProgram(); tests put a run beside a temporary "program".
struct BatchEnvironment
{
    QByteArray programFolder; // as the system names it, ending with a separator
    std::function<QString()> timeOfDay;
    std::function<qint32(const Folder &programFolder)> freeDiskMegabytes;
    int writers = defaultWriterCount();

    static BatchEnvironment forThisProgram();
};

// How a run ended, for a host that says more than the messages do (the command line's exit code).
struct BatchOutcome
{
    enum Kind { Written, NoFolderFree, NotEnoughRoom };
    Kind kind;
    QByteArray folder; // the batch folder, as the system names it; empty when none was made
};

// The count display's text as a number; throws BatchError when it is not a decimal integer.
int imageCountValue(const QString &text);

// One click on "execute": picks the next free kuzuNNN folder beside the program,
// applies the space rule and writes the numbered bitmap files into it. Failures
// are thrown as BatchError after the busy cursor and progress bar are restored.
BatchOutcome runBatch(BatchHost &host, const BatchEnvironment &environment = BatchEnvironment::forThisProgram());
