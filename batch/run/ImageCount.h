#pragma once

#include <string>

// The number of files a run writes, which a window holds only as the text of its count display
// (Label0) and changes only with its two arrow buttons.
struct ImageCount
{
    // The counts the arrow buttons reach: kFewest to kMost in steps of kStep.
    static constexpr int kStep = 50;
    static constexpr int kFewest = 50;
    static constexpr int kMost = 1000;

    // The count display's text as a number; throws BatchError when it is not a decimal integer.
    static int valueOf(const std::string &text);
    // What the up arrow (BtnUD00) and the down arrow (BtnUD01) make of the display's text: one
    // step more, at most kMost, or one step less, at least kFewest. Throw as valueOf() does.
    static int up(const std::string &text);
    static int down(const std::string &text);
};
