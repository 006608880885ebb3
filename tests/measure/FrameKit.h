#pragma once
#include "feeds/Frame.h"
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Test frames over exactly sized heap buffers (each plane ends right after
// its last row's bytes), so any read past a plane trips AddressSanitizer.
namespace kit {
using Luma = std::function<uint8_t(int x, int y)>;

inline Luma flat(uint8_t v)
{
    return [v](int, int) { return v; };
}

// A frame whose brightness sample at (x, y) is luma(x, y) in every format
// (BGRA pixels are grey), chroma u/v for the YUV formats. `slack` widens
// every stride by that many bytes; planeMissing drops one plane.
inline FramePtr frame(Frame::Format format, int width, int height, const Luma &luma, int slack = 0,
                      uint8_t u = 128, uint8_t v = 128, int planeMissing = -1)
{
    struct Store
    {
        std::array<std::vector<uint8_t>, 3> planes;
    };
    auto store = std::make_shared<Store>();
    std::array<const uint8_t *, 3> ptrs{};
    std::array<int, 3> strides{};
    for (int p = 0; p < 3; ++p) {
        const int rowBytes = Frame::minStride(format, width, p);
        const int rows = Frame::planeRows(format, height, p);
        if (rowBytes == 0 || rows == 0)
            continue;
        const int stride = rowBytes + slack;
        auto &buf = store->planes[size_t(p)];
        buf.resize(size_t(stride) * size_t(rows - 1) + size_t(rowBytes));
        for (int y = 0; y < rows; ++y) {
            uint8_t *row = buf.data() + size_t(stride) * size_t(y);
            for (int b = 0; b < rowBytes; ++b) {
                uint8_t value = 0;
                switch (format) {
                case Frame::Format::NV12:
                    value = p == 0 ? luma(b, y) : (b % 2 ? v : u);
                    break;
                case Frame::Format::I420:
                    value = p == 0 ? luma(b, y) : p == 1 ? u : v;
                    break;
                case Frame::Format::YUYV: {
                    const int px = b / 4 * 2 + (b % 4 == 2 ? 1 : 0);
                    value = b % 2 == 0 ? luma(std::min(px, width - 1), y) : (b % 4 == 1 ? u : v);
                    break;
                }
                case Frame::Format::BGRA:
                    value = b % 4 == 3 ? 255 : luma(b / 4, y);
                    break;
                case Frame::Format::Unknown: break;
                }
                row[b] = value;
            }
        }
        ptrs[size_t(p)] = p == planeMissing ? nullptr : buf.data();
        strides[size_t(p)] = stride;
    }
    return Frame::wrap(format, width, height, ptrs, strides, store);
}

inline FramePtr bgra(int width, int height, uint8_t b, uint8_t g, uint8_t r)
{
    auto f = Frame::allocate(Frame::Format::BGRA, width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t *row = f->mutablePlane(0) + size_t(f->stride(0)) * size_t(y);
        for (int x = 0; x < width; ++x) {
            row[4 * x] = b;
            row[4 * x + 1] = g;
            row[4 * x + 2] = r;
            row[4 * x + 3] = 255;
        }
    }
    return f;
}
} // namespace kit
