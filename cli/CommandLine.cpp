#include "CommandLine.h"

#include "BatchError.h"
#include "BatchRun.h"
#include "Console.h"
#include "DriveUnits.h"
#include "Folder.h"
#include "FreeDiskMegabytes.h"
#include "Interruption.h"
#include "TerminalHost.h"
#include "TestImage.h"
#include "TimeOfDay.h"
#include "Verify.h"
#include "Writers.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Writing: done, a failure, not enough room, no folder number left, a lying drive, written but
// read back through the device's cache. Checking: all whole, faulty
// files, could not check. Both: a usage error; kSignalled + N after signal N, which the program
// then dies by.
enum ExitCode { kDone = 0, kFailed = 1, kNoRoom = 2, kNoFolderNumber = 3, kDriveLies = 4, kNotChecked = 5, kUsage = 64, kSignalled = 128 };
enum VerifyExitCode { kAllWhole = 0, kFaulty = 1, kCannotCheck = 2 };
constexpr std::int64_t kDefaultLeave = kReservedMegabytes;
constexpr std::int64_t kMostLeave = std::int64_t(1) << 40; // a million terabytes, in megabytes

const char kSynopsis[] = "Usage: bmpfill                                   (opens the window)\n"
                         "       bmpfill --count N [--into DIR] [--sync] [--unique]\n"
                         "       bmpfill --fill --into DIR [--leave MB] [--sync] [--unique]\n"
                         "       bmpfill --verify DIR [--count N]\n";

struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct Options
{
    std::optional<int> count;
    std::optional<std::string> into;
    std::optional<std::string> verify;
    bool fill = false;
    bool sync = false;
    bool unique = false;
    std::optional<std::int64_t> leave;
    bool help = false;
    bool version = false;
};

// Standard output is what scripts read: every write is checked, and the first failure is kept.
class Output
{
public:
    Output() : m_failure(guardStandardOutput()) {}

    // UTF-8, as every text of the program.
    void line(const std::string &text)
    {
        if (!writeText(stdout, text + '\n') && m_failure == 0)
            m_failure = errno;
    }
    void text(const char *text)
    {
        if (!writeText(stdout, text) && m_failure == 0)
            m_failure = errno;
    }

    // The exit code, or a failure once standard output could not take everything; a signal that
    // ended the run still says how it ended.
    int finish(int code)
    {
        if (std::fflush(stdout) != 0 && m_failure == 0)
            m_failure = errno;
        if (m_failure == 0)
            return code;
        writeText(stderr, std::string("bmpfill: cannot write to standard output: ") + std::strerror(m_failure) + '\n');
        return code > kSignalled ? code : kFailed;
    }

private:
    int m_failure = 0;
};

void complain(const std::string &message)
{
    writeText(stderr, "bmpfill: " + message + '\n');
}

// What a --fill that ended full did, for a script to tell a fill from one that found no room.
std::string describeFill(const BatchOutcome &outcome, std::int64_t leave)
{
    // Below the reserve only when something else wrote once the fill had stopped: the fill kept it.
    const std::string free = std::to_string(megabytesFromBytes(outcome.freeBytes)) + " MB free, the reserve " + std::to_string(leave) +
                             " MB" + (outcome.freeBytes < std::uint64_t(leave) << 20 ? ": other programs wrote after its last file" : "");
    if (outcome.folders == 0)
        return "already at its reserve: no files written; " + free;
    return "filled to the reserve: " + std::to_string(outcome.whole) + (outcome.whole == 1 ? " file" : " files") +
           " in " + std::to_string(outcome.folders) + (outcome.folders == 1 ? " folder; " : " folders; ") + free;
}

// What a run that wrote nothing or stopped short says: the room, what it needed, what it wrote.
std::string describeNoRoom(const BatchOutcome &outcome)
{
    if (outcome.kind == BatchOutcome::NotEnoughRoom)
        return "not enough room: " + std::to_string(outcome.freeMegabytes) + " MB free; " + std::to_string(outcome.count) +
               (outcome.count == 1 ? " image needs " : " images need ") + std::to_string(kMegabytesPerImage * outcome.count) +
               " MB above the " + std::to_string(kReservedMegabytes) + " MB reserve; 0 of " + std::to_string(outcome.count) + " written";
    return "not enough room: " + std::to_string(outcome.whole) + " of " + std::to_string(outcome.count) +
           " files written, each whole; the next would have left less than " + std::to_string(kReservedMegabytes) + " MB free (" +
           std::to_string(outcome.freeMegabytes) + " MB free now)";
}

// A fill's end in drive testers' words: what it wrote and how fast, whatever ended it.
std::string describeWriting(const BatchOutcome &outcome)
{
    return "written: " + inDriveUnits(outcome.bytesWritten) + " at " + rateOf(outcome.bytesWritten, outcome.seconds);
}

int usage(const char *problem)
{
    writeText(stderr, std::string("bmpfill: ") + problem + '\n' + kSynopsis + "Try 'bmpfill --help' for more.\n");
    return kUsage;
}

// Decimal digits only, no sign or spaces, and at most `most`; nothing otherwise.
std::optional<std::int64_t> wholeNumber(const std::string &text, std::int64_t most)
{
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        value = value * 10 + (digit - '0');
    }
    return value <= most ? std::optional(value) : std::nullopt;
}

// The folder an option names: an empty name would mean the current folder or the program's, most
// likely a variable unset.
std::string folderNamed(const char *option, const std::string &value)
{
    if (value.empty())
        throw UsageError(std::string(option) + " takes a folder, and the name given is empty");
    return value;
}

// An option as the parser takes it and --help shows it: its name, the name of its value (none for
// a switch), what --help says of it, and what it sets from the value given (empty for a switch),
// throwing UsageError for a value it cannot take.
struct Option
{
    const char *name;
    const char *value;
    std::string help;
    void (*set)(Options &options, const char *name, const std::string &value);
};

std::string number(std::int64_t value)
{
    return std::to_string(value);
}

// Every option, in the order --help lists them. The limits are the engine's.
const std::vector<Option> &optionTable()
{
    static const std::vector<Option> table = {
        {"--count", "N",
         "write N images (1 to " + number(TestImage::kMostSerial) + ") into the next free folder kuzu000 ... kuzu" +
             number(kFolderNumbers - 1) + ", beside the program or in --into DIR, if " + number(kMegabytesPerImage) +
             " MB an image leaves " + number(kReservedMegabytes) +
             " MB free; prints the folder, then the times the run started and ended; a file that would leave less than " +
             number(kReservedMegabytes) + " MB free is not started: the run ends there (" + number(kNoRoom) + ")",
         [](Options &options, const char *name, const std::string &value) {
             const std::optional<std::int64_t> count = wholeNumber(value, TestImage::kMostSerial);
             if (!count || *count < 1)
                 throw UsageError(std::string(name) + " takes a whole number from 1 to " + number(TestImage::kMostSerial));
             options.count = int(*count);
         }},
        {"--fill", nullptr,
         "write runs of up to " + number(TestImage::kMostSerial) +
             " images, each into the next free folder of --into DIR, until one more file would leave less than the "
             "reserve free; prints each folder as its run ends, and what it did on standard error",
         [](Options &options, const char *, const std::string &) { options.fill = true; }},
        {"--leave", "MB",
         "the reserve --fill keeps free, in megabytes of 1,048,576 bytes (default " + number(kDefaultLeave) + ")",
         [](Options &options, const char *name, const std::string &value) {
             options.leave = wholeNumber(value, kMostLeave);
             if (!options.leave)
                 throw UsageError(std::string(name) + " takes a whole number of megabytes");
         }},
        {"--into", "DIR", "where --count or --fill makes its folders",
         [](Options &options, const char *name, const std::string &value) { options.into = folderNamed(name, value); }},
        {"--sync", nullptr,
         "end a run only once every file and the folder's entry are on the medium; the end time printed is that moment. "
         "Without it, a run reads back only what it writes out to read, and what the system writes out after the run "
         "has ended is not checked: test a drive with --sync",
         [](Options &options, const char *, const std::string &) { options.sync = true; }},
        {"--unique", nullptr,
         "fill each picture, but its stamp, with noise drawn from a seed chosen for the run and kept in each file's "
         "header: no 4 KiB block repeats in a run or across runs, and nothing compresses, so no disk or backup can "
         "keep less",
         [](Options &options, const char *, const std::string &) { options.unique = true; }},
        {"--verify", "DIR",
         "check that DIR holds a run's files, 0001.bmp on without gaps (with --count: exactly 0001.bmp to N; --unique "
         "files carry their run's count), each one exactly the bytes of its serial as read from the medium, and "
         "nothing else; prints a line for each faulty entry, then a summary that ends with the highest serial found. "
         "Given the folder --fill or --count wrote into (one holding kuzuNNN folders), checks each kuzuNNN folder the "
         "same way, then that no run of a --unique fill is missing (each run's files carry its place and whether "
         "another follows), and ends with a summary of the folders",
         [](Options &options, const char *name, const std::string &value) { options.verify = folderNamed(name, value); }},
        {"--help", nullptr, "show this help and exit",
         [](Options &options, const char *, const std::string &) { options.help = true; }},
        {"--version", nullptr, "show the version and exit",
         [](Options &options, const char *, const std::string &) { options.version = true; }},
    };
    return table;
}

// What each exit code means, by what the program was asked to do ("any": whatever it was).
struct ExitMeaning
{
    std::string code;
    std::string meaning;
};
struct ExitMeanings
{
    const char *when;
    std::vector<ExitMeaning> meanings;
};

const std::vector<ExitMeanings> &exitCodeTable()
{
    static const std::vector<ExitMeanings> table = {
        {"--count, --fill",
         {{number(kDone), "done (--fill: the volume is full to its reserve)"},
          {number(kFailed), "a failure"},
          {number(kNoRoom), "not enough room"},
          {number(kNoFolderNumber), "no folder number left"},
          {number(kDriveLies), "the drive gave back other data than it was given, read back as the run went "
                               "(it holds less than it reports)"},
          {number(kNotChecked), "done, but what was read back came through the cache of a FUSE volume's device (a user "
                                "who may not read the device): the drive is not checked"}}},
        {"--verify",
         {{number(kAllWhole), "every file whole"},
          {number(kFaulty), "faulty files or runs missing"},
          {number(kCannotCheck),
           "could not check (a folder missing, unreadable or empty; memory or threads short; files that could not be "
           "read, held by another program or without read permission, when none checked was faulty; or every file "
           "whole but read through the cache of a FUSE volume's device)"}}},
        {"any",
         {{number(kUsage), "a usage error"},
#ifdef _WIN32
          // The codes InterruptionWindows gives these, the ones a POSIX shell would show for the same ending.
          {"130", "after Ctrl+C: the files under way are cut short and named, then the program ends"},
          {"149", "after Ctrl+Break, likewise"},
          {"129", "when the console is closed, or at a logoff or shutdown, likewise"}}},
#else
          {number(kSignalled) + " + N",
           "after SIGINT (Ctrl-C), SIGTERM or SIGHUP the files under way are cut short and named, then the program "
           "dies by that signal, as a shell sees it (" + number(kSignalled + SIGINT) + " Ctrl-C, " +
               number(kSignalled + SIGTERM) + " SIGTERM, " + number(kSignalled + SIGHUP) +
               " SIGHUP); a second signal ends it at once"}}},
#endif
    };
    return table;
}

#ifdef _WIN32
// Windows names hold no byte that is not UTF-8 once read as UTF-8, and the backslash separates
// their folders (displayPath).
const char kNamesShown[] = "Names are printed as they are, a backslash as itself, with \\xNN for a control character.";
const char kProgressShown[] = "Progress is shown on standard error when it is a console.";
#else
const char kNamesShown[] =
    "Names are printed with \\xNN for each byte that is not UTF-8, a control character or a backslash.";
const char kProgressShown[] = "Progress is shown on standard error when it is a terminal.";
#endif

constexpr std::size_t kHelpWidth = 92;

// The characters a UTF-8 text shows.
std::size_t widthOf(const std::string &text)
{
    return std::size_t(std::count_if(text.begin(), text.end(), [](char byte) { return (byte & 0xC0) != 0x80; }));
}

// text's words after lead on as many lines of at most kHelpWidth characters as they need, each
// line after the first indented by `indent`. A value's name (DIR, N) stays with the option before it.
std::string wrapped(std::string lead, std::size_t indent, const std::string &text)
{
    std::string shown;
    std::string line = std::move(lead);
    bool bare = true; // no word on the line yet
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.find(' ', at), text.size());
        if (end < text.size()) {
            const std::size_t next = std::min(text.find(' ', end + 1), text.size());
            std::size_t name = next; // the next word, without the punctuation after it
            while (name > end + 1 && std::strchr(",;:.)", text[name - 1]))
                --name;
            if (name > end + 1 && std::all_of(text.begin() + std::ptrdiff_t(end + 1), text.begin() + std::ptrdiff_t(name),
                                              [](char letter) { return letter >= 'A' && letter <= 'Z'; }))
                end = next;
        }
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        if (!bare && widthOf(line) + 1 + widthOf(word) > kHelpWidth) {
            shown += line + '\n';
            line = std::string(indent, ' ');
            bare = true;
        }
        line += (bare ? "" : " ") + word;
        bare = false;
    }
    return shown + line + '\n';
}

// text padded with spaces to width, and at least two after it.
std::string column(std::string text, std::size_t width)
{
    text.resize(std::max(text.size() + 2, width), ' ');
    return text;
}

std::string helpText()
{
    std::string help = wrapped("", 0,
                               "Fills a folder with numbered 840 x 630 32-bit BMP files (2,116,854 bytes each), or checks "
                               "files written before. Without arguments it opens its window.");
    help += '\n';
    constexpr std::size_t kOptionColumn = 16;
    for (const Option &option : optionTable()) {
        const std::string label = std::string("  ") + option.name + (option.value ? std::string(" ") + option.value : "");
        help += wrapped(column(label, kOptionColumn), kOptionColumn, option.help);
    }
    help += '\n' + wrapped("", 0, std::string(kNamesShown) + ' ' + kProgressShown) + "\nExit status:\n";
    constexpr std::size_t kCodeColumn = 20;
    for (const ExitMeanings &codes : exitCodeTable()) {
        std::string lead = column(std::string("  ") + codes.when + ':', kCodeColumn);
        for (const ExitMeaning &meaning : codes.meanings) {
            help += wrapped(lead + meaning.code + ' ', kCodeColumn + meaning.code.size() + 1, meaning.meaning);
            lead = std::string(kCodeColumn, ' ');
        }
    }
    return help;
}

// Arguments as the bytes they were given in (see commandArguments): a folder name that is not
// UTF-8 is still the folder meant. "--name value" and "--name=value" both work; every option
// counts once.
Options parse(const std::vector<std::string> &arguments)
{
    Options options;
    std::set<std::string> seen;
    const std::size_t argc = arguments.size();
    for (std::size_t i = 1; i < argc; ++i) {
        const std::string &argument = arguments[i];
        if (argument == "--") {
            if (i + 1 < argc)
                throw UsageError("unexpected argument: " + displayPath(arguments[i + 1]));
            break;
        }
        if (!argument.starts_with("--"))
            throw UsageError("unexpected argument: " + displayPath(argument));
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const std::vector<Option> &table = optionTable();
        const auto option = std::find_if(table.begin(), table.end(), [&name](const Option &known) { return name == known.name; });
        if (option == table.end())
            throw UsageError("unknown option: " + displayPath(name));
        if (!seen.insert(name).second)
            throw UsageError(name + " is given twice");
        const bool takesValue = option->value != nullptr;
        std::string value;
        if (equals != std::string::npos) {
            if (!takesValue)
                throw UsageError(name + " takes no value");
            value = argument.substr(equals + 1);
        } else if (takesValue) {
            if (i + 1 >= argc)
                throw UsageError(name + " needs a value");
            value = arguments[++i];
        }
        option->set(options, option->name, value);
    }

    if (options.help || options.version)
        return options;
    if (options.verify) {
        if (options.into || options.fill || options.leave || options.sync || options.unique)
            throw UsageError("--verify goes alone, or with --count");
    } else if (options.fill) {
        if (options.count)
            throw UsageError("--fill and --count go apart");
        if (!options.into)
            throw UsageError("--fill needs --into DIR");
    } else if (options.leave) {
        throw UsageError("--leave goes with --fill");
    } else if (!options.count) {
        throw UsageError(options.into ? "--into goes with --count or --fill"
                                      : "one of --count, --fill or --verify is needed");
    }
    return options;
}

int write(const Options &options, Output &output)
{
    BatchEnvironment environment = BatchEnvironment::forThisProgram(currentTimeOfDay);
    if (options.into)
        environment.programFolder = *options.into;
    environment.keepRefusedFolder = false;
    environment.durable = options.sync;
    if (options.unique) {
        // Any seed but 0, which marks a plain file, with room above it for a fill's runs.
        std::random_device entropy;
        while (environment.seed == 0 || environment.seed > UINT32_MAX - 1000)
            environment.seed = entropy();
    }
    TerminalHost host(isTerminal(stderr) ? stderr : nullptr);
    const std::int64_t leave = options.leave.value_or(kDefaultLeave);
    const BatchOutcome outcome =
        options.fill ? fillVolume(host, environment, leave, [&output](const std::string &folder) { output.line(displayPath(folder, {})); })
                     : runBatch(host, environment, *options.count);
    // A run's folder, whatever ended it, as long as it kept one (--fill printed its folders as they ended).
    if (!options.fill && !outcome.folder.empty())
        output.line(displayPath(outcome.folder, {}));
    int code = kFailed;
    switch (outcome.kind) {
    case BatchOutcome::Written:
        if (options.fill)
            complain(describeFill(outcome, leave));
        else
            output.line(outcome.started + " - " + outcome.ended);
        code = kDone;
        if (outcome.throughCache) {
            complain("not checked: what was read back came through the device's cache; take the drive out and put it back, "
                     "then --verify it, or run as root");
            code = kNotChecked;
        }
        break;
    case BatchOutcome::NotEnoughRoom:
    case BatchOutcome::StoppedByReserve:
        complain(describeNoRoom(outcome));
        code = kNoRoom;
        break;
    case BatchOutcome::NoFolderFree:
        complain("no folder number left: kuzu000 to kuzu" + std::to_string(kFolderNumbers - 1) + " are all taken in \"" +
                 displayPath(environment.programFolder, {}) + "\"");
        code = kNoFolderNumber;
        break;
    case BatchOutcome::Interrupted:
        complain(describeInterruption(outcome));
        code = kSignalled + outcome.signal;
        break;
    case BatchOutcome::DriveLies:
        complain(outcome.reason);
        code = kDriveLies;
        break;
    case BatchOutcome::Failed:
        complain(outcome.reason);
        break;
    }
    if (options.fill)
        complain(describeWriting(outcome));
    return code;
}

int verifyRuns(const Folder &volume, Output &output)
{
    const VolumeReport report = verifyVolume(volume, defaultWriterCount());
    for (const std::string &line : report.lines)
        output.line(line);
    output.line(report.summary());
    output.line(report.data.verdict());
    if (report.allWhole())
        return report.throughCache == 0 ? kAllWhole : kCannotCheck;
    return report.anyDamage() ? kFaulty : kCannotCheck;
}

int verify(const std::string &path, int count, Output &output)
{
    VerifyReport report;
    try {
        const Folder folder = Folder::open(path);
        if (count == 0 && holdsRuns(folder))
            return verifyRuns(folder, output);
        report = verifyFolder(folder, defaultWriterCount(), count);
    } catch (const BatchError &error) {
        complain(error.what());
        return kCannotCheck;
    } catch (const std::exception &failure) {
        complain(describeFailure("Cannot go on with the check", failure));
        return kCannotCheck;
    }
    for (const std::string &fault : report.faults)
        output.line(fault);
    output.line(report.summary());
    if (report.checked == 0 && report.strangers == 0 && report.missing == 0) {
        complain("no files to check in \"" + displayPath(path, {}) + "\"");
        return kCannotCheck;
    }
    output.line(report.data.verdict());
    if (report.allWhole())
        return report.fromTheMedium ? kAllWhole : kCannotCheck;
    return report.anyDamage() ? kFaulty : kCannotCheck;
}

} // namespace

int runCommandLine(int argc, char **argv)
{
    // First: it readies the console that even a usage error is printed to.
    Output output;
    Options options;
    try {
        options = parse(commandArguments(argc, argv));
    } catch (const UsageError &error) {
        return usage(error.what());
    }
    if (options.help) {
        output.text(kSynopsis);
        output.text(helpText().c_str());
        return output.finish(kDone);
    }
    if (options.version) {
        output.line("bmpfill " BMPFILL_VERSION);
        return output.finish(kDone);
    }

    // No application object: the picture and its stamp are the program's own, so neither a
    // display nor a font is needed.
    const int code =
        output.finish(options.verify ? verify(*options.verify, options.count.value_or(0), output) : write(options, output));
    return code > kSignalled ? Interruption::end(code - kSignalled) : code;
}
