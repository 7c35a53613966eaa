#include "Writers.h"

#include "BatchError.h"
#include "PieceSize.h"
#include "TestImage.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// More writers than this did not make a run faster on any machine measured.
constexpr int kMostWriters = 4;

// What the writers share: the next serial to hand out, and what the waiting thread reads.
class Handout
{
public:
    Handout(int count, int writers) : m_count(count), m_writers(writers) {}

    // The next serial to write, or nothing once all are handed out or a file has failed.
    std::optional<int> next()
    {
        const int serial = m_next.fetch_add(1);
        if (serial > m_count || m_stopped.load())
            return std::nullopt;
        return serial;
    }

    void finished()
    {
        const std::lock_guard lock(m_mutex);
        ++m_finished;
        m_changed.notify_one();
    }

    void failed(int serial, const char *message)
    {
        m_stopped = true;
        const std::lock_guard lock(m_mutex);
        if (!m_failure || serial < m_failure->first)
            m_failure.emplace(serial, QString::fromUtf8(message));
    }

    // Also when leaving early: the writers stop taking files.
    void stop() { m_stopped = true; }

    void writerDone()
    {
        const std::lock_guard lock(m_mutex);
        ++m_writersDone;
        m_changed.notify_one();
    }

    // Blocks until files have finished since the last call or every writer is done; returns how
    // many finished, 0 once all writers are done and nothing is left to report.
    int waitForFiles()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_finished > m_reported || m_writersDone == m_writers; });
        const int finished = m_finished - m_reported;
        m_reported = m_finished;
        return finished;
    }

    const std::optional<std::pair<int, QString>> &failure() const { return m_failure; }

private:
    const int m_count;
    const int m_writers;
    std::atomic<int> m_next{1};
    std::atomic<bool> m_stopped{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_finished = 0;
    int m_reported = 0;
    int m_writersDone = 0;
    std::optional<std::pair<int, QString>> m_failure;
};

void write(Handout &handout, const Folder &folder)
{
    int serial = 0;
    try {
        // Drawn here, not handed over: fonts and painters are each thread's own.
        TestImage image;
        PieceSize pieces;
        while (const std::optional<int> next = handout.next()) {
            serial = *next;
            const std::size_t piece = pieces.next();
            const auto started = std::chrono::steady_clock::now();
            image.stampAndSave(serial, folder, piece);
            pieces.took(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            handout.finished();
        }
    } catch (const std::exception &failure) {
        handout.failed(serial, failure.what());
    }
    handout.writerDone();
}

} // namespace

int defaultWriterCount()
{
    return std::clamp(int(std::thread::hardware_concurrency()), 1, kMostWriters);
}

void writeNumberedFiles(const Folder &folder, int count, int writers, const std::function<void()> &fileDone)
{
    writers = std::clamp(writers, 1, std::max(count, 1));
    Handout handout(count, writers);
    {
        std::vector<std::jthread> threads;
        // Joined on every way out; should fileDone throw, the writers stop at their next file.
        struct Stop
        {
            Handout &handout;
            ~Stop() { handout.stop(); }
        };
        const Stop stopOnLeaving{handout};
        for (int i = 0; i < writers; ++i)
            threads.emplace_back([&] { write(handout, folder); });
        while (const int finished = handout.waitForFiles())
            for (int i = 0; i < finished; ++i)
                fileDone();
    }
    if (handout.failure())
        throw BatchError(handout.failure()->second);
}
