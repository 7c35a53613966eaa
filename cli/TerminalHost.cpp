#include "TerminalHost.h"

#include "Console.h"
#include "TestImage.h"

#include <algorithm>

namespace {

constexpr double kFileMegabytes = double(TestImage::kFileSize) / (1 << 20);
// Often enough to look alive, seldom enough that the terminal costs the run nothing.
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

} // namespace

TerminalHost::TerminalHost(std::FILE *progress) : m_progress(progress)
{
}

void TerminalHost::progressStart(int maximum)
{
    m_maximum = maximum;
    m_done = 0;
    // The first line once there is a pace to show, not a rate made of the run's first microseconds.
    m_started = m_lastDrawn = std::chrono::steady_clock::now();
}

void TerminalHost::progressStep()
{
    ++m_done;
    if (m_progress && (m_done == m_maximum || std::chrono::steady_clock::now() - m_lastDrawn >= kRedrawEvery))
        draw();
}

void TerminalHost::draw()
{
    m_lastDrawn = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(m_lastDrawn - m_started).count();
    const double rate = seconds > 0 ? m_done * kFileMegabytes / seconds : 0;
    // From the whole run's pace so far: the first files go to memory faster than the disk takes them.
    const double left = m_done > 0 ? seconds / m_done * (m_maximum - m_done) : 0;
    char line[128];
    const int length = std::snprintf(line, sizeof line, "%d/%d files, %.0f MB/s, %.1f s left", m_done, m_maximum, rate, left);
    // A line as wide as the terminal would wrap, and every redraw would scroll it. Where the
    // terminal carries out no escapes, spaces to the line's end wipe out what a longer line left.
    const int width = terminalColumns(m_progress) - 1;
    const int fits = std::clamp(width, 0, length);
    // Built up in place: GCC 12 takes "\r" + a string for an overlapping copy (-Wrestrict).
    std::string shown = "\r";
    shown.append(line, std::size_t(fits));
    if (showsEscapes(m_progress))
        shown += "\033[K";
    else
        shown.append(std::size_t(std::max(width - fits, 0)), ' ');
    writeText(m_progress, shown);
    std::fflush(m_progress);
    m_drawn = true;
}

void TerminalHost::progressHide()
{
    if (m_drawn)
        writeText(m_progress, "\n");
    m_drawn = false;
}

void TerminalHost::readingThroughCache()
{
    writeText(stderr, "bmpfill: what this run reads back comes through the cache of the volume's device, not from the drive: it "
                      "cannot see a drive that holds less than it says; afterwards, take the drive out and put it back, then "
                      "--verify it, or run as root\n");
}
