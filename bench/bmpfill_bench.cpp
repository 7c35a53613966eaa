// How far the batch run is from the disk's write floor, and whether its memory stays flat.
//
// Every measurement runs in a child process of its own, so that its peak resident memory
// is its own and no run inherits another's heap. Batch runs and the three single-thread floors
// (plain loops writing the same number of equally large files: one write() per file, 64 KiB
// pieces, and 64 KiB pieces into a file reserved whole first) are interleaved within each
// repeat, in two memory states: "cold", after a pause that lets the kernel settle as before a
// user's first click, and "warm", right after a run of the same size.

#include "BatchRun.h"
#include "Folder.h"
#include "TForm1.h"
#include "Writers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>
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
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr qsizetype kFileSize = 2116854;
constexpr double kMB = 1024.0 * 1024.0;

struct Options
{
    std::vector<int> sizes{50, 400, 1000};
    int repeats = 9; // single pairs on a shared virtual machine vary by a factor of two
    int coldPause = 10; // seconds
    bool window = true;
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

// A host with nobody watching: the count is fixed, the rest does nothing.
class HeadlessHost : public BatchHost
{
public:
    explicit HeadlessHost(int count) : m_count(std::to_string(count)) {}
    std::string readImageCount() const override { return m_count; }
    void busyOn() override {}
    void busyOff() override {}
    void progressStart(int) override {}
    void progressStep() override {}
    void progressHide() override {}
    void showMessage(const std::string &, const std::string &) override {}

private:
    std::string m_count;
};

BatchEnvironment besideProgram(const std::filesystem::path &folder, int writers, bool durable = false,
                               std::uint32_t seed = 0)
{
    BatchEnvironment environment{folder.string(), [] { return std::string(); },
                                 [](const Folder &) { return std::numeric_limits<std::int32_t>::max(); }, writers};
    environment.durable = durable;
    environment.seed = seed;
    return environment;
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

enum class Job { Batch, FloorOneWrite, Floor64KiB, Floor64KiBReserved, Window, BatchSync, BatchThenSyncfs, FloorDurable, BatchUnique };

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
    }
    return "";
}

// Runs one job in a fresh child process writing into a fresh folder, then removes what it wrote.
Sample measure(Job job, int count, const Options &options, int argc, char **argv)
{
    std::string pattern = (options.where / "bmpfill-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    const std::filesystem::path folder = pattern;
    int channel[2];
    if (::pipe(channel) != 0)
        std::exit(2);
    std::fflush(stdout); // or the child would print the parent's unflushed lines again

    const pid_t child = ::fork();
    if (child == 0) {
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
        case Job::Batch: {
            HeadlessHost host(count);
            runBatch(host, besideProgram(folder, options.writers));
            break;
        }
        case Job::FloorOneWrite: writeFloor(folder, count, kFileSize, false); break;
        case Job::Floor64KiB: writeFloor(folder, count, 64 * 1024, false); break;
        case Job::Floor64KiBReserved: writeFloor(folder, count, 64 * 1024, true); break;
        case Job::Window: window = runWindow(*form); break;
        case Job::BatchSync: {
            HeadlessHost host(count);
            runBatch(host, besideProgram(folder, options.writers, true));
            break;
        }
        case Job::BatchThenSyncfs: {
            HeadlessHost host(count);
            runBatch(host, besideProgram(folder, options.writers));
            syncVolume(folder);
            break;
        }
        case Job::FloorDurable:
            writeFloor(folder, count, kFileSize, false);
            syncVolume(folder);
            break;
        case Job::BatchUnique: {
            HeadlessHost host(count);
            runBatch(host, besideProgram(folder, options.writers, false, 0x5EED5EED));
            break;
        }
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
    }
    ::close(channel[1]);
    Sample sample;
    const bool got = ::read(channel[0], &sample, sizeof sample) == sizeof sample;
    ::close(channel[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    std::filesystem::remove_all(folder);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s of %d images failed\n", nameOf(job), count);
        std::exit(1);
    }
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

// Each repeat's `job` against `floor` of that same repeat.
double medianRatio(const std::map<Job, std::vector<Sample>> &runs, Job job, Job floor)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < runs.at(job).size(); ++i)
        ratios.push_back(runs.at(job)[i].wall / runs.at(floor)[i].wall);
    return median(ratios);
}

void report(const char *state, int count, const std::map<Job, std::vector<Sample>> &runs)
{
    const double megabytes = double(count) * kFileSize / kMB;
    std::printf("\n%s, %d images (%.0f MB)\n", state, count, megabytes);
    std::printf("  %-18s %9s %9s %9s %9s %10s\n", "", "wall s", "MB/s", "user s", "sys s", "peak RSS");
    for (const auto &[job, samples] : runs) {
        const double wall = medianOf(samples, [](const Sample &s) { return s.wall; });
        std::printf("  %-18s %9.3f %9.0f %9.3f %9.3f %7.1f MB\n", nameOf(job), wall, megabytes / wall,
                    medianOf(samples, [](const Sample &s) { return s.user; }),
                    medianOf(samples, [](const Sample &s) { return s.system; }),
                    medianOf(samples, [](const Sample &s) { return double(s.peakKiB) / 1024; }));
    }
    if (runs.count(Job::FloorDurable)) {
        std::printf("  batch --sync / durable floor: median %.2f; batch, then syncfs / durable floor: median %.2f\n",
                    medianRatio(runs, Job::BatchSync, Job::FloorDurable), medianRatio(runs, Job::BatchThenSyncfs, Job::FloorDurable));
        return;
    }
    // Each repeat's batch run against the fastest floor of that same repeat.
    const auto &batch = runs.at(Job::Batch);
    std::vector<double> ratios;
    for (size_t i = 0; i < batch.size(); ++i)
        ratios.push_back(batch[i].wall / std::min({runs.at(Job::FloorOneWrite)[i].wall, runs.at(Job::Floor64KiB)[i].wall,
                                                   runs.at(Job::Floor64KiBReserved)[i].wall}));
    std::printf("  batch / best single-thread floor: median %.2f (target <= 0.75)\n", median(ratios));
    std::printf("  unique / plain: median %.2f (target <= 1.3)\n", medianRatio(runs, Job::BatchUnique, Job::Batch));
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
        } else {
            std::fprintf(stderr,
                         "usage: %s [--sizes 50,400,1000] [--repeats 9] [--cold-pause 10] [--no-window] "
                         "[--where DIR] [--writers N]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    const std::vector<Job> jobs{Job::Batch, Job::FloorOneWrite, Job::Floor64KiB, Job::Floor64KiBReserved, Job::BatchUnique};
    std::printf("bmpfill benchmark: %d repeats, cold pause %d s, %d writers, writing under %s\n", options.repeats,
                options.coldPause, options.writers, options.where.c_str());

    std::map<int, long> batchPeakKiB;
    for (const bool cold : {true, false}) {
        for (const int count : options.sizes) {
            std::map<Job, std::vector<Sample>> runs;
            for (int repeat = 0; repeat < options.repeats; ++repeat) {
                // Rotating the order keeps any one job from always following the same other.
                for (size_t k = 0; k < jobs.size(); ++k) {
                    const Job job = jobs[(k + size_t(repeat)) % jobs.size()];
                    if (cold)
                        std::this_thread::sleep_for(std::chrono::seconds(options.coldPause));
                    else
                        measure(job, count, options, argc, argv);
                    runs[job].push_back(measure(job, count, options, argc, argv));
                }
            }
            report(cold ? "cold" : "warm", count, runs);
            for (const Sample &sample : runs[Job::Batch])
                batchPeakKiB[count] = std::max(batchPeakKiB[count], sample.peakKiB);
        }
    }

    // Done means on the medium: two ways of a durable run against one thread writing the same
    // files and then syncing the volume, each started with nothing pending on the volume.
    const std::vector<Job> durable{Job::BatchSync, Job::BatchThenSyncfs, Job::FloorDurable};
    for (const int count : options.sizes) {
        std::map<Job, std::vector<Sample>> runs;
        for (int repeat = 0; repeat < options.repeats; ++repeat) {
            for (size_t k = 0; k < durable.size(); ++k) {
                const Job job = durable[(k + size_t(repeat)) % durable.size()];
                syncVolume(options.where);
                runs[job].push_back(measure(job, count, options, argc, argv));
            }
        }
        report("durable", count, runs);
    }

    std::printf("\npeak RSS of a batch run:");
    for (const auto &[count, kib] : batchPeakKiB)
        std::printf("  N=%d: %.1f MB", count, double(kib) / 1024);
    std::printf("\n  growth from the fewest to the most images: %.1f MB (targets: peak < 30 MB, flat)\n",
                double(batchPeakKiB.rbegin()->second - batchPeakKiB.begin()->second) / 1024);

    if (options.window && qEnvironmentVariableIsSet("DISPLAY")) {
        const int count = options.sizes.back();
        std::vector<double> ratios;
        std::vector<Sample> window, headless;
        for (int repeat = 0; repeat < options.repeats; ++repeat) {
            window.push_back(measure(Job::Window, count, options, argc, argv));
            headless.push_back(measure(Job::Batch, count, options, argc, argv));
            ratios.push_back(window.back().wall / headless.back().wall);
        }
        std::printf("\nwindow, %d images: %.3f s against %.3f s headless; window / headless: median %.2f "
                    "(target <= 1.05)\n",
                    count, medianOf(window, [](const Sample &s) { return s.wall; }),
                    medianOf(headless, [](const Sample &s) { return s.wall; }), median(ratios));
        std::printf("  with the closing box on screen: %.3f s\n", medianOf(window, [](const Sample &s) { return s.withBox; }));
    } else if (options.window) {
        std::printf("\nwindow share not measured: no DISPLAY (run under xvfb-run)\n");
    }
    return 0;
}
