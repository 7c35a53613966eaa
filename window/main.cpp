#include "CommandLine.h"
#include "Console.h"
#include "Interruption.h"
#include "TForm1.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

const char *g_program = "bmpfill";

void sayNoDisplay()
{
    std::fprintf(stderr, "bmpfill: no display found; start it from a desktop session, or as: xvfb-run %s\n", g_program);
}

// While the application connects to the display, Qt's only fatal failure is not reaching one
// (a DISPLAY that is set but answers nobody); it would abort with advice about reinstalling.
void noDisplayIsFatal(QtMsgType type, const QMessageLogContext &, const QString &)
{
    if (type == QtFatalMsg) {
        sayNoDisplay();
        std::_Exit(1);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1)
        return runCommandLine(argc, argv);
    // Also for the window: a file a run opens must never take the place of a closed standard error.
    (void)guardStandardOutput();
    g_program = argv[0];
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        sayNoDisplay();
        return 1;
    }
    const QtMessageHandler before = qInstallMessageHandler(noDisplayIsFatal);
    QApplication app(argc, argv);
    qInstallMessageHandler(before);
    TForm1 Form1;
    Form1.show();
    // Only a run a signal interrupted ends the loop with more than 128: 128 + the signal, which
    // the program then dies by, as the command line does.
    const int code = app.exec();
    return code > 128 ? Interruption::end(code - 128) : code;
}
