#pragma once
#include <QSize>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

class JpegHandle;

// What a JPEG from outside (a camera, a phone, a kept stream picture) may
// cost to decode, judged from its markers alone before any decode. Every
// decode of such a picture asks here first; a picture over the budget is
// refused like any unreadable one. Pictures stored sideways are turned once
// decoded, in the memory they were decoded into: a turn costs a pass or two
// over the pixels (an 8K picture's quarter turn about a tenth of its
// decode) and about 1% more memory, never a second picture.
namespace JpegBudget {
// The largest picture a camera sends: 8K UHD, 33.2 MP.
inline constexpr int64_t maxPixels = int64_t(7680) * 4320;
// Its longest side: 8K's width, twice over for the stitched pictures of
// panoramic cameras. Also keeps every picture within the stream decoder's
// 1/8 step of its largest side.
inline constexpr int maxSide = 16384;
// Memory one decode may take: that 8K picture decoded whole to BGRA
// (133 MB) and the decoder's rows, with room to spare. A progressive or
// component-by-component picture holds every coefficient of its full size
// at any scale (8K 4:2:0: 100 MB), so it counts whole: a 20 MP 4:2:2 or a
// 13 MP 4:4:4 one decoded whole fits, a larger 4:4:4 one only scaled.
inline constexpr int64_t workBytes = int64_t(160) << 20;
// The largest picture a camera's stream carries (its reassembler's limit).
// The decoder's time grows with the coded bytes as well as with the blocks
// (progressive refinement data at about 40 ns a byte): this bounds that part.
inline constexpr size_t maxBytes = 8'000'000;
// More markers than any encoder writes (a progressive picture has a few
// dozen, a phone's metadata a few more): libjpeg reads each one, so a
// picture of a million empty comments is refused before it does.
inline constexpr int maxMarkers = 2000;

// The work of a decode, in coefficient blocks visited, judged from the
// markers before any scan is decoded: each scan visits every block of the
// components it names, and the output pass every block once more. A
// picture read in one pass costs its blocks twice. A scan of a picture held
// whole costs about twice as much per block (it sweeps the whole
// coefficient array again). So a progressive picture of thousands of tiny
// scans, or of many over a 6K or 8K picture, is refused before its first
// scan, where the decoder's own scan limit would stop it only after 500.
// How large its array may be is the memory check's (workBytes): an array
// of 100 MB swept at 40-70 ns a block keeps a picture at this limit within
// what the reference picture below costs. Arithmetic-coded pictures are
// refused outright: their cost per block follows what the blocks hold (a
// coefficient of 16385 stored in a few bits costs the decoder dozens of
// decisions), which no marker tells.
// Set against the costliest progressive pictures the usual encoders and
// optimisers write: a 20 MP 4:2:2 picture (5472 x 3648) of a script that
// sends luma at Al 3 and refines it three times (13 scans: 26 block visits
// per luma block, 8.1 M), with 3% to spare. libjpeg's default script costs
// 22 (4:2:2), 17.5 (4:2:0) and 31 (4:4:4) visits a luma block; a 13 MP
// 4:4:4 picture of the Al 3 script 7.5 M; an 8K baseline picture decoded
// whole 1.6 M (4:2:0) to 3.1 M (4:4:4).
inline constexpr int64_t maxWork = int64_t(26) * (5472 / 8) * (3648 / 8) * 103 / 100;
// An AC refinement scan reads a bit again for every value already set in
// its band, in every block, each behind a branch no predictor learns when
// the values sit at random places: about 17 ns a value, where the work
// above costs about 10 ns a unit in pictures of a usual size. What a scan
// reads is bounded from its markers by its band's values, by its bits (one
// a value) and by the values the scans before it can have set (each takes
// its table's shortest code and a bit of its own). Pictures of refinement
// scans of random correction bits pass the work above with room to spare:
// a decode's cost weighs both, a read at five thirds of a unit of work,
// against a limit of its own, at which a decode takes about what it takes
// the costliest usual picture.
// Set against the costliest progressive picture within maxBytes that the
// usual encoders and optimisers write: 16 MP 4:2:0 at quality 95 with a
// small sensor's grain (7.98 MB), written with the Al 3 script (5.1 M of
// work, 25.1 M reads: 47.0 M; with libjpeg's default script 41.1 M), with
// 1% to spare. 20 MP pictures within maxBytes read less (q92 4:2:0: 34 M).
inline constexpr int64_t maxCost = int64_t(475) * 100 * 1000;
// A read costs more the larger the coefficient array it lands in (about
// 50 ns in 100 MB against 20 ns in small ones): over this size reads weigh
// with the square of its share of it, 2.4 times at 102 MB. A 12 MP 4:4:4
// picture of the Al 3 script (73 MB, 46.8 M) still passes; a 17 MP 4:4:4
// one of refinement scans of random bits refines once.
inline constexpr int64_t readsWeighedFrom = 66'000'000;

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
    // Scans (start-of-scan markers) in the picture.
    int scans = 0;
    // Values the AC refinement scans read again, at most (see maxCost).
    int64_t refinementReads = 0;
    // The work of a decode, as above.
    int64_t work = 0;
    // Its work and its reads, weighed as maxCost and readsWeighedFrom say.
    int64_t cost() const
    {
        const int64_t array = std::max(coefficientBytes, readsWeighedFrom);
        return work + refinementReads * 5 / 3 * array / readsWeighedFrom * array / readsWeighedFrom;
    }
    // The decoder's own working memory for one decode (at any scale).
    int64_t decoderBytes() const;
};

// The header, when libturbojpeg reads it on `handle` (a decompressor or a
// transformer; retired on failure), its frame marker agrees, the picture is
// within maxPixels and maxSide, decodes to BGRA (not CMYK) and is coded
// with Huffman codes; nothing otherwise. A header read that only warned
// counts as read. Walks every marker to the end without decoding a scan.
std::optional<Header> read(JpegHandle &handle, const uint8_t *data, size_t size);
// Whether decoding the picture into `outputBytes` of pixels fits workBytes,
// maxWork and maxCost.
bool decodes(const Header &header, int64_t outputBytes);
// Flags for every decode of outside bytes: the decoder's own scan
// limit, behind maxWork.
int decodeFlags();
} // namespace JpegBudget
