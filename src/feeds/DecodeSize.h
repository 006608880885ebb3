#pragma once
#include <QSize>

// How large a feed's pictures are decoded. A feed decodes continuously only
// as large as something looks at it now; whoever needs more (evidence, a clip)
// asks for the full picture on demand or holds full size while it records.
namespace DecodeSize {
// The motion grid reads 24 × 14 cells of five point samples each. Decoded
// this large (half size for 1080p), its cells agree with a full decode's
// within about 1.5 grey levels on average and motion within a point; at a
// quarter of 1080p a third of the moving cells already flip.
inline constexpr QSize measureNeed{640, 360};

// A picture no view shows and the grid does not read is still kept as the
// newest: a thumbnail's worth is enough for it.
inline constexpr QSize idleNeed{160, 90};

// What one picture's decode must cover: the largest shown size times the
// zoom, and the grid's need when the grid reads this picture (a feed
// measures only every few frames, so the others decode at the view's size).
// Empty means full size (while held).
QSize need(QSize shown, double zoom, bool fullHeld, bool measured);

// A decoder's own scale-down step: num/denom of the source size.
struct Factor
{
    int num = 1;
    int denom = 1;
    bool operator==(const Factor &) const = default;
};

// The smallest of 1/8, 1/4, 1/2 and 1 whose result still covers `need` both
// ways (an empty need: 1). Only these steps: libjpeg-turbo runs the eighths
// in between without SIMD (at 1080p 7/8, 3/4 and 5/8 cost 1.3–2× a full
// decode, 3/8 more than a half one).
Factor jpegFactor(QSize source, QSize need);
// The size a JPEG decodes to at that factor (rounded up, as the decoder does).
QSize scaled(QSize source, Factor factor);

// The device pixels a picture covers in a view of `view` device pixels,
// fitted or filled and magnified by the zoom: the size its display copy is
// scaled to, so the view draws it without scaling. Never more than the
// picture itself, which is also the answer while no view shows it.
QSize shownAt(QSize picture, QSize view, double zoom, bool fill);
// Only views larger than this many device pixels get a display copy scaled
// on the feed's thread. A large tile's smooth paint is the main thread's
// largest cost; small tiles are painted only while on screen and in step
// with the wall's clock, so at 16 cameras scaling every picture of every
// feed costs more (about a tenth of the console) than painting them.
inline constexpr qint64 feedScaledArea = 960 * 540;

// Free scaling (H.264, local cameras): the source shrunk evenly until it just
// covers `need` both ways; never enlarged, sides even where the source's are.
QSize cover(QSize source, QSize need);
} // namespace DecodeSize
