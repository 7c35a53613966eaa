#include "CommandLine.h"
#include "TForm1.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc > 1)
        return runCommandLine(argc, argv);
    // Without a display Qt aborts with advice about reinstalling; say what is really wrong.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "bmpfill: no display found; start it from a desktop session, or as: xvfb-run %s\n",
                     argv[0]);
        return 1;
    }
    QApplication app(argc, argv);
    TForm1 Form1;
    Form1.show();
    return app.exec();
}
