#pragma once

#include "Pages.h"

#include <cstdint>

// A rectangle of pixels: columns left to left + width - 1, rows top to top + height - 1.
struct Area
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    bool contains(int x, int y) const { return x >= left && x < left + width && y >= top && y < top + height; }
};

// The picture every file shows, drawn by the program itself so that its pixels are the same on
// every machine: red, with a black cross hatch on an 8-pixel grid inside a one-pixel red ring.
// Pixels are 0x00RRGGBB words, rows top first, each row kWidth words.
class Picture
{
public:
    static constexpr int kWidth = 840;
    static constexpr int kHeight = 630;
    static constexpr std::uint32_t kRed = 0x00FF0000;
    static constexpr std::uint32_t kBlack = 0x00000000;

    Picture();

    std::uint32_t *row(int y) { return m_pixels.get() + std::size_t(y) * kWidth; }
    const std::uint32_t *row(int y) const { return m_pixels.get() + std::size_t(y) * kWidth; }
    std::uint32_t pixel(int x, int y) const { return row(y)[x]; }

private:
    std::unique_ptr<std::uint32_t[], FreePages> m_pixels;
};
