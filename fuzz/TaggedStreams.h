#pragma once
// Streams made from an input as a recipe: the camera's pictures (320 x 240)
// carrying a tagged thumbnail (160 x 120) in each kind of block, broken
// after the block in random ways, or a phone's file with its listed
// secondary picture (96 x 64), raw or in multipart parts, read in random
// lengths. Neither the thumbnail nor the secondary is ever the camera's
// picture; a picture whose bytes are all there (stray bytes a decoder
// skips at most) and that libjpeg decodes whole always is.
#include "Check.h"
#include "HostileJpeg.h"
#include <QByteArray>
#include <QList>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <turbojpeg.h>
#include <vector>

namespace TaggedStreams {
inline constexpr QSize camera{320, 240};
inline constexpr QSize thumbnail{160, 120};
inline constexpr QSize secondary{96, 64};

// The recipe's bytes, then zeros.
struct Recipe
{
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    unsigned byte() { return at < size ? data[at++] : 0; }
    unsigned word() { return byte() << 8 | byte(); }
};

struct Part
{
    QByteArray bytes;
    // The picture that must come out of it; empty when none must.
    QByteArray shown;
    // Its picture was cut where a segment's length may run over the next
    // parts' pictures (64 KB at most), which then come out only once that
    // length has run, the newest of them.
    bool cutAnywhere = false;
};

inline QSize headerSize(const QByteArray &jpeg)
{
    tjhandle tj = tjInitDecompress();
    int width = 0, height = 0, sampling = 0, colours = 0;
    const int rc = tjDecompressHeader3(tj, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                                       static_cast<unsigned long>(jpeg.size()), &width, &height, &sampling, &colours);
    // Stray bytes before a marker are a warning, not a failure.
    const bool read = rc == 0 || tjGetErrorCode(tj) == TJERR_WARNING;
    tjDestroy(tj);
    return read ? QSize(width, height) : QSize();
}

// Decoded to its end by libjpeg, warnings (skipped stray bytes) allowed.
inline bool decodesWhole(const QByteArray &jpeg)
{
    if (headerSize(jpeg) != camera)
        return false;
    tjhandle tj = tjInitDecompress();
    std::vector<unsigned char> pixels(size_t(camera.width()) * size_t(camera.height()));
    const int rc = tjDecompress2(tj, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                                 static_cast<unsigned long>(jpeg.size()), pixels.data(), camera.width(), 0,
                                 camera.height(), TJPF_GRAY, 0);
    const bool whole = rc == 0 || tjGetErrorCode(tj) == TJERR_WARNING;
    tjDestroy(tj);
    return whole;
}

inline QList<Part> make(Recipe &in)
{
    static const QByteArray primaries[2] = {HostileJpeg::detailed(camera.width(), camera.height(), {}, 1),
                                            HostileJpeg::detailed(camera.width(), camera.height(), {.quality = 60}, 2)};
    static const QByteArray other = HostileJpeg::detailed(secondary.width(), secondary.height(), {}, 3);
    const qsizetype thumbnailSize = HostileJpeg::thumbnail().size();
    const bool multipart = in.byte() & 1;
    QList<Part> parts;
    for (int n = 1 + int(in.byte() % 4); n > 0; --n) {
        const QByteArray &primary = primaries[in.byte() % 2];
        const unsigned kind = in.byte() % 6;
        Part part;
        QByteArray picture = primary;
        if (kind < 4) {
            const auto carrier = HostileJpeg::Carrier(kind);
            const QByteArray blocks = HostileJpeg::thumbnailBlocks(carrier);
            const qsizetype after = 2 + blocks.size();
            picture = primary.left(2) + blocks + primary.mid(2);
            const unsigned how = in.byte() % 6;
            QByteArray stray;
            if (how == 2 || how == 4)
                for (int i = 1 + int(in.byte() % 200); i > 0; --i)
                    stray.append(char(in.byte() % 0xFF));
            if (how == 1) {
                picture = picture.left(after);
            } else if (how == 2) {
                picture = picture.left(after) + stray + picture.mid(after);
            } else if (how == 3) {
                // Longer by up to 2000, or shorter but still holding the
                // thumbnail's start.
                const qsizetype at = 2 + HostileJpeg::thumbnailBlockAt(carrier) + 2;
                const int by = int(in.word() % unsigned(thumbnailSize - 16 + 2000)) - int(thumbnailSize - 16);
                const int length = (uchar(picture[at]) << 8 | uchar(picture[at + 1])) + by;
                picture[at] = char(length >> 8 & 0xFF);
                picture[at + 1] = char(length & 0xFF);
            } else if (how == 4) {
                picture = picture.left(after) + stray + picture.mid(after);
                picture = picture.left(after + stray.size() + in.word() % (picture.size() - after - stray.size()));
                part.cutAnywhere = true;
            } else if (how == 5) {
                picture = picture.left(2 + in.word() % (picture.size() - 2));
                part.cutAnywhere = true;
            }
            if (how == 0 || how == 2) {
                check(decodesWhole(picture));
                part.shown = picture;
            }
        } else if (kind == 4) {
            // A phone's file, or one left with its index after its
            // secondary was stripped.
            picture = HostileJpeg::withMpfSecondary(primary, other);
            part.shown = picture.chopped(other.size());
            if (in.byte() & 1)
                picture = part.shown;
        } else {
            part.shown = picture;
        }
        part.bytes = multipart ? "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: "
                + QByteArray::number(picture.size()) + "\r\n\r\n" + picture + "\r\n"
                               : picture;
        parts << part;
    }
    return parts;
}

// A camera's picture, not a thumbnail or a listed secondary.
inline void checkShown(const QByteArray &jpeg)
{
    const QSize size = headerSize(jpeg);
    check(size != thumbnail && size != secondary);
}
} // namespace TaggedStreams
