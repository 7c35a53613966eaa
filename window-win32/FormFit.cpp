/*
 * Fits a window's controls to their captions: a caption's width is measured in the control's own
 * font, the control is widened to a given width, and the siblings on its right move along.
 * Separately, a window can be moved back inside the work area.
 */
#include "FormFit.h"

#include <algorithm>
#include <vector>

namespace {

// control's place inside its parent.
RECT placeOf(HWND control)
{
    // Mapped from screen to parent coordinates, which SetWindowPos expects for a child; the 2
    // passes the RECT as its two corner points.
    RECT place;
    ::GetWindowRect(control, &place);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT *>(&place), 2);
    return place;
}

bool sharesRows(const RECT &a, const RECT &b)
{
    // Strict comparisons, so rows 0-20 and 20-40 only touch and do not count as shared.
    return a.top < b.bottom && b.top < a.bottom;
}

// The siblings that start to the right of control on its rows: what it would run into, also
// those shown only at times.
std::vector<HWND> rightNeighbours(HWND control)
{
    std::vector<HWND> found;
    const RECT own = placeOf(control);
    for (HWND sibling = ::GetWindow(::GetParent(control), GW_CHILD); sibling; sibling = ::GetWindow(sibling, GW_HWNDNEXT)) {
        const RECT place = placeOf(sibling);
        if (sibling != control && place.left > own.left && sharesRows(own, place))
            found.push_back(sibling);
    }
    return found;
}

} // namespace

int captionWidth(HWND control, const std::wstring &caption)
{
    const HDC context = ::GetDC(control);
    // A fresh device context does not carry the control's font, so it is selected for measuring
    // and the earlier one put back before release.
    const HGDIOBJ before = ::SelectObject(context, reinterpret_cast<HGDIOBJ>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    ::GetTextExtentPoint32W(context, caption.c_str(), int(caption.size()), &size);
    ::SelectObject(context, before);
    ::ReleaseDC(control, context);
    return size.cx;
}

void makeRoom(HWND control, int width)
{
    const RECT own = placeOf(control);
    int uncovered = own.right - own.left;
    const std::vector<HWND> neighbours = rightNeighbours(control);
    for (HWND neighbour : neighbours)
        uncovered = std::min<int>(uncovered, placeOf(neighbour).left - own.left);
    // A control from 10 to 110 with a neighbour at 90 has 80 uncovered; a width of 120 lacks 40,
    // so the control then ends at 130 and the neighbour starts there.
    const int lacking = width - uncovered;
    if (lacking <= 0)
        return;
    ::SetWindowPos(control, nullptr, 0, 0, std::max<int>(own.right - own.left, width), own.bottom - own.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (HWND neighbour : neighbours) {
        const RECT place = placeOf(neighbour);
        ::SetWindowPos(neighbour, nullptr, place.left + lacking, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void placeInsideWorkArea(HWND window)
{
    RECT available, frame;
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &available, 0);
    ::GetWindowRect(window, &frame);
    // The outer max wins, so a window wider than the work area keeps its left edge in view.
    const LONG x = std::max(available.left, std::min(frame.left, available.right - (frame.right - frame.left)));
    const LONG y = std::max(available.top, std::min(frame.top, available.bottom - (frame.bottom - frame.top)));
    ::SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
