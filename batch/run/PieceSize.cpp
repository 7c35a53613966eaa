#include "PieceSize.h"

namespace {

constexpr std::size_t kSizes[2] = {PieceSize::kPiece, PieceSize::kWhole};

} // namespace

std::size_t PieceSize::next()
{
    if (++m_files == m_nextProbe) {
        m_probing = 1 - m_using;
        m_nextProbe *= kProbeSpacing;
    }
    return kSizes[m_probing >= 0 ? m_probing : m_using];
}

void PieceSize::took(double seconds)
{
    if (m_probing < 0) {
        // Smoothed, so that one slow file (a writeback, the other writer) does not decide alone.
        double &mine = m_seconds[m_using];
        mine = mine < 0 ? seconds : 0.75 * mine + 0.25 * seconds;
        return;
    }
    m_seconds[m_probing] = seconds;
    if (m_seconds[m_probing] < m_seconds[m_using])
        m_using = m_probing;
    m_probing = -1;
}
