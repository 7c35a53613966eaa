// How far the batch run is from the disk's write floor, and whether its memory stays flat.
//
// Every measurement runs in a child process of its own, so that its peak resident memory
// is its own and no run inherits another's heap. Batch runs and the three single-thread floors
// (plain loops writing the same number of equally large files: one write() per file, 64 KiB
// pieces, and 64 KiB pieces into a file reserved whole first) are interleaved within each
// repeat, in two memory states: "cold", after a pause that lets the kernel settle as before a
// user's first click, and "warm", right after a run of the same size.
//
// As root it also measures against the medium itself, on an ext4 volume in a loop device attached
// with direct I/O (so the loop's blocks do not sit in the memory of the volume holding its image):
// --sync against one thread writing the same files and syncing the volume, and --verify against
// the same files read straight from the device, as `dd iflag=direct bs=8M` reads them.
//
// --read-back measures only what reading back costs a run: a run of a count as `--count N --unique
// --sync` writes it, through the engine's writers, with its readings and without them, on
// --where's volume (mount there the volume to measure).
//
// --markdown prints one table of the figures, with the date, the machine and its load, on
// standard output, and the detailed report on standard error.

#include "BatchRun.h"
#include "Durability.h"
#include "Folder.h"
#include "FreeSpace.h"
#include "ReadBack.h"
#include "TForm1.h"
#include "TestImage.h"
#include "Verify.h"
#include "Writers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr qsizetype kFileSize = qsizetype(TestImage::kFileSize);
constexpr double kMB = 1024.0 * 1024.0;

struct Options
{
    std::vector<int> sizes{50, 400, 1000};
    int repeats = 9; // single pairs on a shared virtual machine vary by a factor of two
    int coldPause = 10; // seconds
    bool window = true;
    bool markdown = false;
    bool readBack = false; // only the cost of reading back
    int writers = defaultWriterCount();
    std::filesystem::path where = std::filesystem::temp_directory_path();
};

struct Sample
{
    double wall = 0; // seconds
    double withBox = 0; // a window run to its closing box on screen
    double user = 0;
    double system = 0;
    long peakKiB = 0;
};

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// Where the detailed report goes: standard output, or standard error when the table goes there.
FILE *details = stdout;

// The machine's one-minute load average, as seen before each measurement.
struct LoadSeen
{
    double lowest = std::numeric_limits<double>::max();
    double highest = 0;

    void look()
    {
        double now = 0;
        if (std::ifstream("/proc/loadavg") >> now) {
            lowest = std::min(lowest, now);
            highest = std::max(highest, now);
        }
    }
};
LoadSeen load;

// One line of the table --markdown prints: a measurement of bmpfill and what it is held against.
struct Row
{
    std::string what;
    int images = 0;
    std::string bmpfill;
    std::string reference;
    std::string ratio; // bmpfill's time / the reference's, a median of each repeat's ratio
};
std::vector<Row> table;

std::string format(const char *pattern, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

std::string timeAndRate(double wall, int count)
{
    return format("%.3f s (%.0f MB/s)", wall, count * double(kFileSize) / kMB / wall);
}

BatchEnvironment besideProgram(const std::filesystem::path &folder, int writers, bool durable = false,
                               std::uint32_t seed = 0)
{
    BatchEnvironment environment{folder.string(), [] { return std::string(); },
                                 [](const Folder &) { return std::numeric_limits<std::int32_t>::max(); }, writers};
    environment.durable = durable;
    environment.seed = seed;
    return environment;
}

// A run with nobody watching; one that did not write every file spoils the measure.
void runHeadless(const BatchEnvironment &environment, int count)
{
    BatchHost nobody;
    const BatchOutcome outcome = runBatch(nobody, environment, count);
    if (outcome.kind != BatchOutcome::Written)
        throw std::runtime_error(outcome.reason.empty() ? "the run did not write every file" : outcome.reason);
}

// A run of a count as `--count N --unique --sync` writes it, with or without its readings back: the
// engine's writers, then the volume written out, as the run settles.
void writeReadingBack(const std::filesystem::path &folder, int count, int writers, bool readingBack)
{
    Folder into = Folder::open(folder.string());
    into.startWritingOut();
    const RunId run{0x5EED5EED, RunMark{count, 0, false}.field()};
    std::optional<ReadBack> readBack;
    if (readingBack) {
        readBack.emplace(freeSpace(into).size, writers);
        readBack->nextFolder(run, count);
    }
    const WriteResult written = writeNumberedFiles(into, 1, count, writers, run, {[] {}, [] {}}, nullptr, readBack ? &*readBack : nullptr);
    if (written.whole != count)
        throw std::runtime_error("the run did not write every file");
    (void)writeOutVolume(into);
}

// Everything pending on the volume of folder, to the medium.
void syncVolume(const std::filesystem::path &folder)
{
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0 || ::syncfs(handle) != 0)
        std::exit(3);
    ::close(handle);
}

void writeFloor(const std::filesystem::path &folder, int count, qsizetype piece, bool reserve)
{
    const std::vector<char> bytes(kFileSize, 'x');
    for (int serial = 1; serial <= count; ++serial) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.bmp", serial);
        const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            std::exit(3);
        if (reserve)
            (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, kFileSize);
        for (qsizetype at = 0; at < kFileSize;) {
            const ssize_t written = ::write(fd, bytes.data() + at, std::min(piece, kFileSize - at));
            if (written <= 0)
                std::exit(3);
            at += written;
        }
        ::close(fd);
    }
}

// Reads the files of a run as `dd if=NNNN.bmp of=/dev/null iflag=direct bs=8M` does, one after
// another, in this process: a dd started for each file would charge its start-up to the medium.
void readDirect(const std::filesystem::path &folder, int count)
{
    constexpr size_t kBlock = 8 * 1024 * 1024;
    const std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char *>(std::aligned_alloc(4096, kBlock)), &std::free);
    for (int serial = 1; serial <= count; ++serial) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.bmp", serial);
        const int fd = ::open((folder / name).c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        if (fd < 0)
            std::exit(3);
        qsizetype total = 0;
        for (ssize_t got; (got = ::read(fd, buffer.get(), kBlock)) != 0; total += got)
            if (got < 0)
                std::exit(3);
        ::close(fd);
        if (total != kFileSize)
            std::exit(3);
    }
}

// Runs a command to its end; what it prints is returned, its failure thrown with what it printed.
std::string command(const std::vector<std::string> &arguments)
{
    std::string line;
    for (const std::string &argument : arguments) {
        line += '\'';
        for (const char c : argument)
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += "' ";
    }
    std::unique_ptr<FILE, decltype(&::pclose)> pipe(::popen((line + "2>&1").c_str(), "r"), &::pclose);
    std::string output;
    char chunk[256];
    while (pipe && std::fgets(chunk, sizeof chunk, pipe.get()))
        output += chunk;
    if (!pipe || ::pclose(pipe.release()) != 0)
        throw std::runtime_error(line + "failed: " + output);
    return output;
}

// An empty ext4 volume on a loop device attached with direct I/O, made under `where` and taken
// away again with everything on it.
class LoopVolume
{
public:
    LoopVolume(const std::filesystem::path &where, std::int64_t bytes)
    {
        std::string pattern = (where / "bmpfill-bench-loop-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
        m_folder = pattern;
        m_image = m_folder / "volume.img";
        m_mountPoint = m_folder / "mnt";
        try {
            std::filesystem::create_directory(m_mountPoint);
            std::filesystem::resize_file((std::ofstream(m_image), m_image), std::uintmax_t(bytes));
            command({"mkfs.ext4", "-q", "-F", m_image.string()});
            m_device = command({"losetup", "--find", "--show", "--direct-io=on", m_image.string()});
            m_device.erase(m_device.find_last_not_of('\n') + 1);
            // losetup falls back to the page cache, saying nothing, where the image's filesystem refuses.
            char direct = '0';
            std::ifstream("/sys/block/" + m_device.substr(m_device.rfind('/') + 1) + "/loop/dio") >> direct;
            if (direct != '1')
                throw std::runtime_error(m_device + " did not take direct I/O on the filesystem under " + where.string());
            command({"mount", m_device, m_mountPoint.string()});
            m_mounted = true;
        } catch (...) {
            takeAway();
            throw;
        }
    }
    ~LoopVolume() { takeAway(); }
    LoopVolume(const LoopVolume &) = delete;
    LoopVolume &operator=(const LoopVolume &) = delete;

    const std::filesystem::path &mountPoint() const { return m_mountPoint; }

private:
    void takeAway()
    {
        try {
            if (m_mounted)
                command({"umount", m_mountPoint.string()});
            if (!m_device.empty())
                command({"losetup", "--detach", m_device});
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", error.what());
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::filesystem::path m_folder, m_image, m_mountPoint;
    std::string m_device;
    bool m_mounted = false;
};

// The window as a user finds it before a run: shown, with the count set.
std::unique_ptr<TForm1> prepareWindow(const std::filesystem::path &folder, int count, int writers)
{
    auto form = std::make_unique<TForm1>(besideProgram(folder, writers));
    form->show();
    QApplication::processEvents();
    auto *up = form->findChild<QPushButton *>(QStringLiteral("BtnUD00"));
    auto *down = form->findChild<QPushButton *>(QStringLiteral("BtnUD01"));
    for (int i = 0; i < 20; ++i)
        down->click();
    for (int at = 50; at < count; at += 50)
        up->click();
    return form;
}

// When a window run had written its files (the bar is hidden just before the closing message),
// and when its closing box was on screen.
struct WindowTimes
{
    std::chrono::steady_clock::time_point written;
    std::chrono::steady_clock::time_point shown;
};

// Notes when the bar is hidden.
class HideWatch : public QObject
{
public:
    explicit HideWatch(std::chrono::steady_clock::time_point &at) : m_at(at) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            m_at = std::chrono::steady_clock::now();
        return false;
    }

private:
    std::chrono::steady_clock::time_point &m_at;
};

// Clicks "execute" and closes the closing box as soon as it is up. The headless run ends where its
// host is asked for that box and shows nothing, so window / headless compares the two up to the
// closing message; building and showing the box (some 20 ms under Xvfb) is reported on its own.
WindowTimes runWindow(TForm1 &form)
{
    WindowTimes times;
    HideWatch watch(times.written);
    form.findChild<QWidget *>(QStringLiteral("PB0"))->installEventFilter(&watch);
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&times] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (times.shown == std::chrono::steady_clock::time_point())
            times.shown = std::chrono::steady_clock::now();
        box->button(QMessageBox::Ok)->click();
    });
    closer.start(1);
    form.findChild<QPushButton *>(QStringLiteral("Btn0"))->click();
    return times;
}

enum class Job { Batch, FloorOneWrite, Floor64KiB, Floor64KiBReserved, Window, BatchSync, BatchThenSyncfs, FloorDurable, BatchUnique,
                 Verify, ReadDirect, ReadingBack, NotReadingBack };

const char *nameOf(Job job)
{
    switch (job) {
    case Job::Batch: return "batch";
    case Job::FloorOneWrite: return "floor, one write";
    case Job::Floor64KiB: return "floor, 64 KiB";
    case Job::Floor64KiBReserved: return "floor, 64 KiB res.";
    case Job::Window: return "window";
    case Job::BatchSync: return "batch --sync";
    case Job::BatchThenSyncfs: return "batch, then syncfs";
    case Job::FloorDurable: return "floor, then syncfs";
    case Job::BatchUnique: return "batch --unique";
    case Job::Verify: return "--verify";
    case Job::ReadDirect: return "read, O_DIRECT 8 MiB";
    case Job::ReadingBack: return "reading back";
    case Job::NotReadingBack: return "not reading back";
    }
    return "";
}

// Runs one job in a fresh child process. A job that writes writes into a fresh folder under
// `where`, which is removed afterwards; a job that reads reads the run in the folder `where`.
Sample measure(Job job, int count, const Options &options, int argc, char **argv, const std::filesystem::path &where)
{
    const bool reads = job == Job::Verify || job == Job::ReadDirect;
    std::filesystem::path folder = where;
    if (!reads) {
        std::string pattern = (where / "bmpfill-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
        folder = pattern;
    }
    load.look();
    int channel[2];
    if (::pipe(channel) != 0)
        std::exit(2);
    std::fflush(stdout); // or the child would print the parent's unflushed lines again

    const pid_t child = ::fork();
    if (child == 0) {
        // Whatever fails in the child ends it: it must never return into the parent's loop.
        try {
            ::close(channel[0]);
            if (job != Job::Window)
                qputenv("QT_QPA_PLATFORM", "offscreen");
            // Both kinds of run are timed from the click: the application, the window and the
            // fonts are there before it, as they are for a user.
            std::unique_ptr<QGuiApplication> app;
            std::unique_ptr<TForm1> form;
            if (job == Job::Window) {
                app = std::make_unique<QApplication>(argc, argv);
                form = prepareWindow(folder, count, options.writers);
            }
            rusage before{}, after{};
            ::getrusage(RUSAGE_SELF, &before);
            const auto start = std::chrono::steady_clock::now();
            WindowTimes window;
            switch (job) {
            case Job::Batch: runHeadless(besideProgram(folder, options.writers), count); break;
            case Job::FloorOneWrite: writeFloor(folder, count, kFileSize, false); break;
            case Job::Floor64KiB: writeFloor(folder, count, 64 * 1024, false); break;
            case Job::Floor64KiBReserved: writeFloor(folder, count, 64 * 1024, true); break;
            case Job::Window: window = runWindow(*form); break;
            case Job::BatchSync: runHeadless(besideProgram(folder, options.writers, true), count); break;
            case Job::BatchThenSyncfs:
                runHeadless(besideProgram(folder, options.writers), count);
                syncVolume(folder);
                break;
            case Job::FloorDurable:
                writeFloor(folder, count, kFileSize, false);
                syncVolume(folder);
                break;
            case Job::BatchUnique: runHeadless(besideProgram(folder, options.writers, false, 0x5EED5EED), count); break;
            case Job::Verify:
                // As the command line checks: its number of readers, the count it was given.
                if (!verifyFolder(Folder::open(folder.string()), defaultWriterCount(), count).allWhole())
                    std::_Exit(3);
                break;
            case Job::ReadDirect: readDirect(folder, count); break;
            case Job::ReadingBack: writeReadingBack(folder, count, options.writers, true); break;
            case Job::NotReadingBack: writeReadingBack(folder, count, options.writers, false); break;
            }
            const auto since = [&](std::chrono::steady_clock::time_point at) {
                return std::chrono::duration<double>(at - start).count();
            };
            const double wall = since(job == Job::Window ? window.written : std::chrono::steady_clock::now());
            ::getrusage(RUSAGE_SELF, &after);
            const Sample sample{wall, job == Job::Window ? since(window.shown) : wall, seconds(after.ru_utime) - seconds(before.ru_utime),
                                seconds(after.ru_stime) - seconds(before.ru_stime), 0};
            if (::write(channel[1], &sample, sizeof sample) != sizeof sample)
                std::_Exit(4);
            std::_Exit(0);
        } catch (...) {
            std::_Exit(3);
        }
    }
    ::close(channel[1]);
    Sample sample;
    const bool got = ::read(channel[0], &sample, sizeof sample) == sizeof sample;
    ::close(channel[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!reads)
        std::filesystem::remove_all(folder);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(format("%s of %d images failed", nameOf(job), count));
    sample.peakKiB = usage.ru_maxrss;
    return sample;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Field>
double medianOf(const std::vector<Sample> &samples, Field field)
{
    std::vector<double> values;
    for (const Sample &sample : samples)
        values.push_back(field(sample));
    return median(values);
}

double wallOf(const Sample &sample)
{
    return sample.wall;
}

// Each repeat's `job` against `reference` of that same repeat: the median ratio of their times,
// printed with `label` and added to the table.
void compare(const std::string &what, int count, const std::map<Job, std::vector<Sample>> &runs, Job job,
             const std::vector<double> &reference, const std::string &referenceName, const char *label)
{
    const std::vector<Sample> &samples = runs.at(job);
    std::vector<double> ratios;
    for (size_t i = 0; i < samples.size(); ++i)
        ratios.push_back(samples[i].wall / reference[i]);
    std::fprintf(details, "  %s: median %.2f\n", label, median(ratios));
    table.push_back({what, count, timeAndRate(medianOf(samples, wallOf), count),
                     referenceName + ": " + timeAndRate(median(reference), count), format("%.2f", median(ratios))});
}

std::vector<double> wallsOf(const std::vector<Sample> &samples)
{
    std::vector<double> walls;
    for (const Sample &sample : samples)
        walls.push_back(sample.wall);
    return walls;
}

// `state` says how the runs were made, `volume` on what (for the table).
void report(const std::string &state, const std::string &volume, int count, const std::map<Job, std::vector<Sample>> &runs)
{
    const double megabytes = double(count) * kFileSize / kMB;
    std::fprintf(details, "\n%s, %d images (%.0f MB)\n", state.c_str(), count, megabytes);
    std::fprintf(details, "  %-20s %9s %9s %9s %9s %10s\n", "", "wall s", "MB/s", "user s", "sys s", "peak RSS");
    for (const auto &[job, samples] : runs) {
        const double wall = medianOf(samples, wallOf);
        std::fprintf(details, "  %-20s %9.3f %9.0f %9.3f %9.3f %7.1f MB\n", nameOf(job), wall, megabytes / wall,
                     medianOf(samples, [](const Sample &s) { return s.user; }),
                     medianOf(samples, [](const Sample &s) { return s.system; }),
                     medianOf(samples, [](const Sample &s) { return double(s.peakKiB) / 1024; }));
    }
    if (runs.count(Job::ReadingBack)) {
        for (const auto &[job, samples] : runs) {
            std::fprintf(details, "  %s, each repeat:", nameOf(job));
            for (const Sample &sample : samples)
                std::fprintf(details, " %.3f", sample.wall);
            std::fprintf(details, "\n");
        }
        compare("reading back, " + volume, count, runs, Job::ReadingBack, wallsOf(runs.at(Job::NotReadingBack)),
                "the same run without its readings", "reading back / not (target <= 1.03)");
        return;
    }
    if (runs.count(Job::Verify)) {
        compare("`--verify`, " + volume, count, runs, Job::Verify, wallsOf(runs.at(Job::ReadDirect)),
                "the same files read as `dd iflag=direct bs=8M` does", "--verify / the medium's own read");
        return;
    }
    if (runs.count(Job::FloorDurable)) {
        const std::vector<double> floor = wallsOf(runs.at(Job::FloorDurable));
        compare("`--sync`, " + volume, count, runs, Job::BatchSync, floor, "one thread writing, then `syncfs`",
                "batch --sync / durable floor");
        if (runs.count(Job::BatchThenSyncfs))
            compare("the run, then `syncfs`, " + volume, count, runs, Job::BatchThenSyncfs, floor,
                    "one thread writing, then `syncfs`", "batch, then syncfs / durable floor");
        return;
    }
    // Each repeat's batch run against the fastest floor of that same repeat.
    std::vector<double> bestFloor;
    for (size_t i = 0; i < runs.at(Job::Batch).size(); ++i)
        bestFloor.push_back(std::min({runs.at(Job::FloorOneWrite)[i].wall, runs.at(Job::Floor64KiB)[i].wall,
                                      runs.at(Job::Floor64KiBReserved)[i].wall}));
    compare("write, " + state, count, runs, Job::Batch, bestFloor, "best single-thread floor",
            "batch / best single-thread floor (target <= 0.75)");
    compare("`--unique`, " + state, count, runs, Job::BatchUnique, wallsOf(runs.at(Job::Batch)), "the plain run",
            "unique / plain (target <= 1.3)");
}

Options parse(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--sizes") {
            options.sizes.clear();
            const std::string list = value();
            for (size_t at = 0; at < list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                options.sizes.push_back(std::stoi(list.substr(at, comma - at)));
                at = comma + 1;
            }
        } else if (arg == "--repeats") {
            options.repeats = std::stoi(value());
        } else if (arg == "--cold-pause") {
            options.coldPause = std::stoi(value());
        } else if (arg == "--writers") {
            options.writers = std::stoi(value());
        } else if (arg == "--no-window") {
            options.window = false;
        } else if (arg == "--where") {
            options.where = value();
        } else if (arg == "--markdown") {
            options.markdown = true;
        } else if (arg == "--read-back") {
            options.readBack = true;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--sizes 50,400,1000] [--repeats 9] [--cold-pause 10] [--no-window] "
                         "[--where DIR] [--writers N] [--read-back] [--markdown]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return options;
}

// The first line of `file` that starts with `key`, without the key.
std::string lineOf(const char *file, const std::string &key)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key))
            return line.substr(line.find_first_not_of(" \t:", key.size()));
    return "?";
}

// The filesystem and device that hold `folder`: the longest mount point it lies under.
std::string volumeOf(const std::filesystem::path &folder)
{
    const std::string path = std::filesystem::weakly_canonical(folder).string();
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, type, rest, found = "?";
    size_t longest = 0;
    while (mounts >> device >> point >> type && std::getline(mounts, rest))
        if ((path == point || path.starts_with(point == "/" ? point : point + '/')) && point.size() >= longest) {
            longest = point.size();
            found = type + " on " + device;
        }
    return found;
}

// The table of every figure, to be pasted into docs/benchmark.md as it stands.
void printTable(const Options &options, int argc, char **argv, const std::time_t started)
{
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&started));
    utsname system{};
    ::uname(&system);
    std::string arguments;
    for (int i = 1; i < argc; ++i)
        arguments += std::string(" ") + argv[i];
    std::printf("Measured %s with `./run bench%s`, on %s, %u cores, %.0f GB of memory, %s %s; writing under `%s` "
                "(%s). The load average (one minute) was %.1f to %.1f while it ran.\n\n",
                date, arguments.c_str(), lineOf("/proc/cpuinfo", "model name").c_str(), std::thread::hardware_concurrency(),
                std::stod(lineOf("/proc/meminfo", "MemTotal")) / 1024 / 1024, system.sysname, system.release,
                options.where.c_str(), volumeOf(options.where).c_str(), load.lowest, load.highest);
    std::printf("| measured | images | bmpfill, median | held against, median | bmpfill's time / the other's, median |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const Row &row : table)
        std::printf("| %s | %s | %s | %s | %s |\n", row.what.c_str(), row.images ? std::to_string(row.images).c_str() : "",
                    row.bmpfill.c_str(), row.reference.c_str(), row.ratio.c_str());
}

// `jobs` of `count` images, `options.repeats` times each, every repeat running them all one after
// another; `before` is done before each. Rotating the order keeps any one job from always
// following the same other.
std::map<Job, std::vector<Sample>> interleave(const std::vector<Job> &jobs, int count, const Options &options, int argc,
                                              char **argv, const std::filesystem::path &where,
                                              const std::function<void(Job)> &before)
{
    std::map<Job, std::vector<Sample>> runs;
    for (int repeat = 0; repeat < options.repeats; ++repeat) {
        for (size_t k = 0; k < jobs.size(); ++k) {
            const Job job = jobs[(k + size_t(repeat)) % jobs.size()];
            before(job);
            runs[job].push_back(measure(job, count, options, argc, argv, where));
        }
    }
    return runs;
}

// Against the medium itself: --sync against the durable floor, --verify against reading the same
// files straight from the device, on a loop volume with direct I/O. Needs root.
void measureMedium(const Options &options, int argc, char **argv)
{
    const auto notMeasured = [](const std::string &why) {
        std::fprintf(details, "\nagainst the medium not measured: %s\n", why.c_str());
        table.push_back({"against the medium (`--sync`, `--verify` on a loop with direct I/O)", 0, "not measured: " + why, "", ""});
    };
    if (::geteuid() != 0)
        return notMeasured("a loop device needs root");
    const int most = *std::max_element(options.sizes.begin(), options.sizes.end());
    std::optional<LoopVolume> made;
    try {
        // Room for the run that is checked and one more being written beside it, ext4's own, and
        // the 500 MB a run keeps free.
        made.emplace(options.where, 2 * std::int64_t(most) * 2200 * 1024 + (std::int64_t(256 + 500) << 20));
    } catch (const std::exception &error) {
        return notMeasured(error.what());
    }
    const LoopVolume &volume = *made;
    const std::string label = "on a loop with direct I/O";
    for (const int count : options.sizes) {
        report("durable, " + label.substr(3), label, count,
               interleave({Job::BatchSync, Job::FloorDurable}, count, options, argc, argv, volume.mountPoint(),
                          [&](Job) { syncVolume(volume.mountPoint()); }));

        runHeadless(besideProgram(volume.mountPoint(), options.writers), count);
        const std::filesystem::path run = volume.mountPoint() / "kuzu000";
        const auto reads = interleave({Job::Verify, Job::ReadDirect}, count, options, argc, argv, run, [&](Job) {
            syncVolume(volume.mountPoint());
            std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
        });
        report("check, " + label.substr(3), label, count, reads);
        std::filesystem::remove_all(run);
    }
}

// What reading back costs a durable unique run on --where's volume, each started with nothing
// pending there.
void measureReadBack(const Options &options, int argc, char **argv)
{
    const std::string volume = "on " + volumeOf(options.where);
    for (const int count : options.sizes)
        report("durable, unique", volume, count,
               interleave({Job::ReadingBack, Job::NotReadingBack}, count, options, argc, argv, options.where,
                          [&](Job) { syncVolume(options.where); }));
}

void measureAll(const Options &options, int argc, char **argv)
{
    const std::vector<Job> jobs{Job::Batch, Job::FloorOneWrite, Job::Floor64KiB, Job::Floor64KiBReserved, Job::BatchUnique};
    std::map<int, long> batchPeakKiB;
    for (const bool cold : {true, false}) {
        for (const int count : options.sizes) {
            const auto runs = interleave(jobs, count, options, argc, argv, options.where, [&](Job job) {
                if (cold)
                    std::this_thread::sleep_for(std::chrono::seconds(options.coldPause));
                else
                    measure(job, count, options, argc, argv, options.where);
            });
            report(cold ? "cold" : "warm", "", count, runs);
            for (const Sample &sample : runs.at(Job::Batch))
                batchPeakKiB[count] = std::max(batchPeakKiB[count], sample.peakKiB);
        }
    }

    // Done means on the medium: two ways of a durable run against one thread writing the same
    // files and then syncing the volume, each started with nothing pending on the volume.
    for (const int count : options.sizes) {
        const auto runs = interleave({Job::BatchSync, Job::BatchThenSyncfs, Job::FloorDurable}, count, options, argc, argv,
                                     options.where, [&](Job) { syncVolume(options.where); });
        report("durable", "on `--where`'s volume", count, runs);
    }

    std::fprintf(details, "\npeak RSS of a batch run:");
    for (const auto &[count, kib] : batchPeakKiB) {
        std::fprintf(details, "  N=%d: %.1f MB", count, double(kib) / 1024);
        table.push_back({"peak resident memory of a run", count, format("%.1f MB", double(kib) / 1024), "", ""});
    }
    std::fprintf(details, "\n  growth from the fewest to the most images: %.1f MB (targets: peak < 30 MB, flat)\n",
                 double(batchPeakKiB.rbegin()->second - batchPeakKiB.begin()->second) / 1024);

    measureMedium(options, argc, argv);

    if (options.window && qEnvironmentVariableIsSet("DISPLAY")) {
        const int count = options.sizes.back();
        const auto runs = interleave({Job::Window, Job::Batch}, count, options, argc, argv, options.where, [](Job) {});
        std::fprintf(details, "\nwindow, %d images: %.3f s against %.3f s headless\n", count,
                     medianOf(runs.at(Job::Window), wallOf), medianOf(runs.at(Job::Batch), wallOf));
        compare("a run from the window, to its closing message", count, runs, Job::Window, wallsOf(runs.at(Job::Batch)),
                "the same run headless", "window / headless (target <= 1.05)");
        std::fprintf(details, "  with the closing box on screen: %.3f s\n",
                     medianOf(runs.at(Job::Window), [](const Sample &s) { return s.withBox; }));
    } else if (options.window) {
        std::fprintf(details, "\nwindow share not measured: no DISPLAY (run under xvfb-run)\n");
    }
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    const std::time_t started = std::time(nullptr);
    if (options.markdown)
        details = stderr;
    std::fprintf(details, "bmpfill benchmark: %d repeats, cold pause %d s, %d writers, writing under %s\n", options.repeats,
                 options.coldPause, options.writers, options.where.c_str());
    try {
        if (options.readBack)
            measureReadBack(options, argc, argv);
        else
            measureAll(options, argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bmpfill_bench: %s\n", error.what());
        return 1;
    }
    if (options.markdown)
        printTable(options, argc, argv, started);
    return 0;
}
