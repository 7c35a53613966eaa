#include "Writers.h"

#include "BatchError.h"
#include "FileWriting.h"
#include "Folder.h"
#include "ImageFile.h"
#include "Interruption.h"
#include "PieceSize.h"
#include "ReadBack.h"
#include "Reserve.h"
#include "TestImage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace {

// More writers than this did not make a run faster on any machine measured.
constexpr int kMostWriters = 4;
// How long the waiting thread goes without reporting: a window must paint at this pace.
constexpr auto kFrame = std::chrono::milliseconds(16);

// What the writers share: the next serial to hand out, and what the waiting thread reads.
class Handout
{
public:
    Handout(const Folder &folder, int first, int last, int writers, Reserve *reserve, ReadBack *readBack)
        : m_folder(folder), m_first(first), m_last(last), m_writers(writers), m_next(first), m_reserve(reserve), m_readBack(readBack),
          m_made(std::size_t(std::max(last - first + 1, 0)))
    {
    }

    // The next serial to write, or nothing once all are handed out, a file has failed, the run is
    // interrupted or the next file would eat into the reserve. Serials start in order: one the
    // reserve refuses while others are under way is asked again once they are done, when the
    // volume shows what they took.
    std::optional<int> next()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_stopped.load() || Interruption::caught() || m_next > m_last)
                return std::nullopt;
            // No file starts while a reading that found a file lost makes sure: a drive that lies
            // is caught where it starts to, not some files later.
            if (m_readBack && m_readBack->holding()) {
                m_fileDone.wait_for(lock, kFrame);
                continue;
            }
            if (!m_reserve || m_reserve->admits(m_inFlight))
                break;
            if (m_inFlight == 0) {
                m_full = true;
                m_stopped = true;
                return std::nullopt;
            }
            // In frames, to see an interruption, which cannot notify.
            m_fileDone.wait_for(lock, kFrame);
        }
        ++m_inFlight;
        return m_next++;
    }

    void finished(int serial, const FileIdentity &made)
    {
        const std::lock_guard lock(m_mutex);
        m_made[std::size_t(serial - m_first)] = made;
        if (m_readBack)
            m_readBack->finished(serial, made);
        if (m_reserve && serial == m_first && m_first == 1)
            m_reserve->measured(allocatedBytes(m_folder, TestImage::fileName(serial)));
        ++m_finished;
        ended();
    }

    void cutShort(int serial)
    {
        const std::lock_guard lock(m_mutex);
        m_cut.push_back(serial);
        ended();
    }

    // made: whether the file stands, as far as it was written.
    void failed(int serial, const std::string &message, bool made)
    {
        m_stopped = true;
        const std::lock_guard lock(m_mutex);
        m_failures.push_back({serial, message, made});
        if (serial != 0)
            ended();
    }

    // Once every writer is done.
    bool anyFailed() const { return !m_failures.empty(); }

    // Also when leaving early: the writers stop taking files.
    void stop() { m_stopped = true; }

    void writerDone()
    {
        const std::lock_guard lock(m_mutex);
        ++m_writersDone;
        m_allDone.notify_one();
    }

    // Waits a frame, or less once every writer is done; returns whether they all are.
    bool waitAFrame()
    {
        std::unique_lock lock(m_mutex);
        return m_allDone.wait_for(lock, kFrame, [&] { return m_writersDone == m_writers; });
    }

    // How many files finished since the last call.
    int newlyFinished()
    {
        const int finished = m_finished.load();
        return finished - std::exchange(m_reported, finished);
    }

    // Once every writer is done.
    WriteResult result()
    {
        if (!m_failures.empty()) {
            std::sort(m_failures.begin(), m_failures.end());
            // The failures after the first have left their files cut short where they were made.
            std::vector<int> cut;
            for (auto failure = m_failures.begin() + 1; failure != m_failures.end(); ++failure)
                if (failure->serial != 0 && failure->made)
                    cut.push_back(failure->serial);
            std::string message = m_failures.front().message;
            if (!cut.empty())
                message += "; " + namesOfFiles(m_folder.path(), cut) + (cut.size() == 1 ? " is" : " are") + " cut short too";
            throw BatchError(message);
        }
        std::sort(m_cut.begin(), m_cut.end());
        return {m_finished.load(), m_cut, m_full, m_made};
    }

private:
    // A file under way has ended, one way or another; with m_mutex held.
    void ended()
    {
        --m_inFlight;
        m_fileDone.notify_all();
    }

    const Folder &m_folder;
    const int m_first;
    const int m_last;
    const int m_writers;
    int m_next;
    Reserve *const m_reserve;
    ReadBack *const m_readBack;
    int m_inFlight = 0;
    bool m_full = false;
    std::atomic<bool> m_stopped{false};
    std::atomic<int> m_finished{0};
    int m_reported = 0;
    std::mutex m_mutex;
    std::condition_variable m_allDone;
    std::condition_variable m_fileDone;
    int m_writersDone = 0;
    std::vector<int> m_cut;
    std::vector<FileIdentity> m_made;
    struct Failure
    {
        int serial; // 0: before any file
        std::string message;
        bool made;
        bool operator<(const Failure &other) const { return serial < other.serial; }
    };
    std::vector<Failure> m_failures;
};

void write(Handout &handout, const Folder &folder, const RunId &run)
{
    int serial = 0;
    try {
        // Each writer stamps a picture of its own.
        TestImage image(run);
        PieceSize pieces;
        while (const std::optional<int> next = handout.next()) {
            serial = *next;
            const std::size_t piece = pieces.next();
            const auto started = std::chrono::steady_clock::now();
            const std::optional<FileIdentity> made = writeImageFile(image, serial, folder, piece);
            if (!made) {
                handout.cutShort(serial);
                break;
            }
            pieces.took(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            handout.finished(serial, *made);
            serial = 0;
        }
    } catch (const FileNotCreated &failure) {
        handout.failed(serial, failure.what(), false);
    } catch (const BatchError &failure) {
        handout.failed(serial, failure.what(), true);
    } catch (const std::exception &failure) {
        // Memory running short, most likely: for the picture before the first file, or for a file.
        handout.failed(serial,
                       serial == 0 ? describeFailure("Cannot prepare a writer's picture", failure)
                                   : describeFailure("Cannot write file", displayPath(folder.path(), TestImage::fileName(serial)), reasonOf(failure)),
                       serial != 0);
    }
    handout.writerDone();
}

} // namespace

int defaultWriterCount()
{
    return std::clamp(int(std::thread::hardware_concurrency()), 1, kMostWriters);
}

std::string namesOfFiles(const std::string &folder, const std::vector<int> &serials)
{
    std::string names;
    for (std::size_t i = 0; i < serials.size(); ++i) {
        if (i > 0)
            names += i + 1 == serials.size() ? " and " : ", ";
        names += displayPath(folder + TestImage::fileName(serials[i]));
    }
    return names;
}

WriteResult writeNumberedFiles(const Folder &folder, int first, int last, int writers, const RunId &run,
                               const WriteProgress &progress, Reserve *reserve, ReadBack *readBack)
{
    writers = std::clamp(writers, 1, std::max(last - first + 1, 1));
    Handout handout(folder, first, last, writers, reserve, readBack);
    {
        std::vector<std::jthread> threads;
        // Joined on every way out; should the host throw, the writers stop at their next file.
        struct Stop
        {
            Handout &handout;
            ~Stop() { handout.stop(); }
        };
        const Stop stopOnLeaving{handout};
        // Beside the writers, which it stops at their next file once it finds the drive lying;
        // stopped and joined before them.
        std::optional<ReadingBeside> reading;
        try {
            threads.reserve(std::size_t(writers));
            for (int i = 0; i < writers; ++i)
                threads.emplace_back([&] { write(handout, folder, run); });
        } catch (const std::exception &failure) {
            // Threads running short: the writers already started finish their files and stop.
            throw BatchError(describeFailure("Cannot start a writer thread", failure));
        }
        if (readBack)
            reading.emplace(*readBack, folder, [&handout] { handout.stop(); });
        for (bool allDone = false; !allDone;) {
            allDone = handout.waitAFrame();
            for (int finished = handout.newlyFinished(); finished > 0; --finished)
                progress.fileDone();
            progress.frame();
            if (!allDone && Interruption::caught())
                for (std::jthread &thread : threads)
                    Interruption::wake(thread);
        }
        if (reading) {
            // Once more at the end, also after a failure: where the drive lied, that is what the
            // failure was. The frames go on meanwhile.
            reading->writersDone(!Interruption::caught(), handout.anyFailed());
            while (!reading->waitAFrame(kFrame))
                progress.frame();
            reading->rethrow();
        }
    }
    return handout.result();
}
