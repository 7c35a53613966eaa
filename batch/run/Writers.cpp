#include "Writers.h"

#include "BatchError.h"
#include "Folder.h"
#include "Interruption.h"
#include "PieceSize.h"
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
    Handout(int first, int last, int writers) : m_last(last), m_writers(writers), m_next(first) {}

    // The next serial to write, or nothing once all are handed out, a file has failed or the
    // run is interrupted.
    std::optional<int> next()
    {
        if (m_stopped.load() || Interruption::caught())
            return std::nullopt;
        const int serial = m_next.fetch_add(1);
        if (serial > m_last)
            return std::nullopt;
        return serial;
    }

    void finished() { ++m_finished; }

    void cutShort(int serial)
    {
        const std::lock_guard lock(m_mutex);
        m_cut.push_back(serial);
    }

    void failed(int serial, const std::string &message)
    {
        m_stopped = true;
        const std::lock_guard lock(m_mutex);
        if (!m_failure || serial < m_failure->first)
            m_failure.emplace(serial, message);
    }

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
        if (m_failure)
            throw BatchError(m_failure->second);
        std::sort(m_cut.begin(), m_cut.end());
        return {m_finished.load(), m_cut};
    }

private:
    const int m_last;
    const int m_writers;
    std::atomic<int> m_next;
    std::atomic<bool> m_stopped{false};
    std::atomic<int> m_finished{0};
    int m_reported = 0;
    std::mutex m_mutex;
    std::condition_variable m_allDone;
    int m_writersDone = 0;
    std::vector<int> m_cut;
    std::optional<std::pair<int, std::string>> m_failure;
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
            if (!image.stampAndSave(serial, folder, piece)) {
                handout.cutShort(serial);
                break;
            }
            pieces.took(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            handout.finished();
        }
    } catch (const BatchError &failure) {
        handout.failed(serial, failure.what());
    } catch (const std::exception &failure) {
        // Memory running short, most likely: for the picture before the first file, or for a file.
        handout.failed(serial, serial == 0 ? describeFailure("Cannot prepare a writer's picture", failure)
                                           : describeFailure("Cannot write file", displayPath(folder.path(), TestImage::fileName(serial)),
                                                             reasonOf(failure)));
    }
    handout.writerDone();
}

} // namespace

int defaultWriterCount()
{
    return std::clamp(int(std::thread::hardware_concurrency()), 1, kMostWriters);
}

WriteResult writeNumberedFiles(const Folder &folder, int first, int last, int writers, const RunId &run,
                               const WriteProgress &progress)
{
    writers = std::clamp(writers, 1, std::max(last - first + 1, 1));
    Handout handout(first, last, writers);
    {
        std::vector<std::jthread> threads;
        // Joined on every way out; should the host throw, the writers stop at their next file.
        struct Stop
        {
            Handout &handout;
            ~Stop() { handout.stop(); }
        };
        const Stop stopOnLeaving{handout};
        try {
            threads.reserve(std::size_t(writers));
            for (int i = 0; i < writers; ++i)
                threads.emplace_back([&] { write(handout, folder, run); });
        } catch (const std::exception &failure) {
            // Threads running short: the writers already started finish their files and stop.
            throw BatchError(describeFailure("Cannot start a writer thread", failure));
        }
        for (bool allDone = false; !allDone;) {
            allDone = handout.waitAFrame();
            for (int finished = handout.newlyFinished(); finished > 0; --finished)
                progress.fileDone();
            progress.frame();
            if (!allDone && Interruption::caught())
                for (std::jthread &thread : threads)
                    Interruption::wake(thread);
        }
    }
    return handout.result();
}
