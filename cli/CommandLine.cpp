#include "CommandLine.h"

#include "BatchError.h"
#include "BatchRun.h"
#include "Folder.h"
#include "TerminalHost.h"
#include "Verify.h"
#include "Writers.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <unistd.h>

#include <cstdio>

namespace {

enum ExitCode { kDone = 0, kFailed = 1, kRefused = 2, kUsage = 64 };
constexpr int kMostImages = 9999; // serials have four digits

void print(std::FILE *to, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), to);
    std::fputc('\n', to);
}

void print(std::FILE *to, const QString &line)
{
    print(to, line.toUtf8());
}

// Scripts read standard error: Qt's notes on its own set-up (no XDG_RUNTIME_DIR, say) are
// noise there. Its real failures still show.
void keepQtQuiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        print(stderr, message);
}

int usage(const QCommandLineParser &parser, const QString &problem)
{
    print(stderr, QStringLiteral("bmpfill: ") + problem);
    std::fputs(parser.helpText().toUtf8().constData(), stderr);
    return kUsage;
}

// An option's value as the bytes it was given in: Qt decodes arguments as UTF-8 and would lose
// a folder name that is not. The parser has checked the arguments by then; the last one counts.
QByteArray rawValue(int argc, char **argv, const QByteArray &option)
{
    QByteArray value;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--")
            break;
        if (argument == option && i + 1 < argc)
            value = argv[++i];
        else if (argument.startsWith(option + '='))
            value = argument.mid(option.size() + 1);
    }
    return value;
}

int write(int count, const QByteArray &into)
{
    BatchEnvironment environment = BatchEnvironment::forThisProgram();
    if (!into.isEmpty())
        environment.programFolder = into.endsWith('/') ? into : into + '/';
    TerminalHost host(count, ::isatty(STDERR_FILENO) ? stderr : nullptr);
    try {
        const BatchOutcome outcome = runBatch(host, environment);
        if (outcome.kind != BatchOutcome::Written) {
            print(stderr, QStringLiteral("bmpfill: %1: %2").arg(host.caption(), host.text()));
            return kRefused;
        }
        print(stdout, outcome.folder.chopped(1));
        print(stdout, host.text());
        return kDone;
    } catch (const BatchError &error) {
        print(stderr, QStringLiteral("bmpfill: ") + QString::fromUtf8(error.what()));
        return kFailed;
    }
}

int verify(const QByteArray &folder)
{
    try {
        const VerifyReport report = verifyFolder(Folder::open(folder), defaultWriterCount());
        for (const QString &fault : report.faults)
            print(stdout, fault);
        print(stdout, report.summary());
        return report.allWhole() ? kDone : kFailed;
    } catch (const BatchError &error) {
        print(stderr, QStringLiteral("bmpfill: ") + QString::fromUtf8(error.what()));
        return kFailed;
    }
}

} // namespace

int runCommandLine(int argc, char **argv)
{
    // The picture is drawn off screen and nothing is shown, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(keepQtQuiet);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(BMPFILL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Fills a folder with numbered 840 x 630 32-bit BMP files, or checks files written before.\n"
        "Without options it opens its window."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption count(QStringLiteral("count"),
                                   QStringLiteral("Writes N images (1 to 9999) into the next free kuzuNNN folder."),
                                   QStringLiteral("N"));
    const QCommandLineOption into(QStringLiteral("into"),
                                  QStringLiteral("Makes the kuzuNNN folder in DIR instead of beside the program."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption check(QStringLiteral("verify"),
                                   QStringLiteral("Checks that DIR holds a run's files, each one whole, and nothing else."),
                                   QStringLiteral("DIR"));
    parser.addOptions({count, into, check});

    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser, parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(parser.helpText().toUtf8().constData(), stdout);
        return kDone;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("bmpfill ") + QCoreApplication::applicationVersion());
        return kDone;
    }
    if (!parser.positionalArguments().isEmpty())
        return usage(parser, QStringLiteral("unexpected argument: ") + parser.positionalArguments().first());
    if (parser.isSet(check)) {
        if (parser.isSet(count) || parser.isSet(into))
            return usage(parser, QStringLiteral("--verify goes alone"));
        return verify(rawValue(argc, argv, "--verify"));
    }
    if (!parser.isSet(count))
        return usage(parser, QStringLiteral("--into goes with --count"));
    bool ok = false;
    const int images = parser.value(count).toInt(&ok);
    if (!ok || images < 1 || images > kMostImages)
        return usage(parser, QStringLiteral("--count takes a whole number from 1 to %1").arg(kMostImages));
    return write(images, parser.isSet(into) ? rawValue(argc, argv, "--into") : QByteArray());
}
