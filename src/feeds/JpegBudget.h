#pragma once
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <optional>

class JpegHandle;

// What a JPEG from outside (a camera, a phone, a kept stream picture) may
// cost to decode or turn, judged from its header alone before any decode.
// Every decode and turn of such a picture asks here first; a picture over
// the budget is refused like any unreadable one.
namespace JpegBudget {
// The largest picture a camera sends: 8K UHD, 33.2 MP.
inline constexpr int64_t maxPixels = int64_t(7680) * 4320;
// Its longest side: 8K's width, twice over for the stitched pictures of
// panoramic cameras. Also keeps every picture within the stream decoder's
// 1/8 step of its largest side.
inline constexpr int maxSide = 16384;
// Memory one decode or turn may take: that 8K picture decoded whole to BGRA
// (133 MB) and the decoder's rows, with room to spare. A progressive,
// arithmetic-coded or component-by-component picture holds every
// coefficient of its full size at any scale (8K 4:2:0: 100 MB), so it
// counts whole: such an 8K picture decodes at a quarter, not in full.
inline constexpr int64_t workBytes = int64_t(160) << 20;

struct Header
{
    QSize size;
    int subsampling = -1; // TJSAMP_*
    int colorspace = -1;  // TJCS_*
    // The decoder keeps every coefficient of the picture until its last scan.
    bool wholeInMemory = false;
    // All of the picture's DCT coefficients at full size.
    int64_t coefficientBytes = 0;
    // One row of MCUs of them.
    int64_t rowBytes = 0;
    // The decoder's own working memory for one decode (at any scale).
    int64_t decoderBytes() const;
};

// The header, when libturbojpeg reads it on `handle` (a decompressor or a
// transformer; retired on failure), its frame marker agrees, and the picture
// is within maxPixels and maxSide; nothing otherwise.
std::optional<Header> read(JpegHandle &handle, const uint8_t *data, size_t size);
// Whether decoding the picture into `outputBytes` of pixels fits workBytes.
bool decodes(const Header &header, int64_t outputBytes);
// Whether turning it upright (the source's coefficients, the turned copy's
// and the new file) fits workBytes.
bool turns(const Header &header);
// Flags for every decode and turn of outside bytes: a progressive picture
// of thousands of tiny scans is refused instead of read for minutes.
int decodeFlags();
} // namespace JpegBudget
