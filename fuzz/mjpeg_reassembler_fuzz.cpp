// Whatever the peer sends, the reassembler yields only marker-framed images,
// its buffer stays within its limits and it looks at each byte a few times.
// Inputs beginning with "T" are recipes of streams of the camera's
// pictures with thumbnails and secondary pictures (TaggedStreams.h): no
// thumbnail or secondary comes out, and every whole picture does.
#include "Check.h"
#include "TaggedStreams.h"
#include "feeds/MjpegReassembler.h"
#include <cstdint>
#include <cstdlib>

namespace {
// A few looks per byte, and a few more per read for what straddles it; a
// call into the walk per read and per picture (the smallest is 12 bytes).
void checkCost(const MjpegReassembler &r, qint64 pushed, qint64 pushes)
{
    check(r.visits() <= 8 * pushed + 64 * pushes);
    check(r.steps() <= pushes + pushed / 12 + 1);
}

void tagged(const uint8_t *data, size_t size)
{
    TaggedStreams::Recipe in{data, size};
    const QList<TaggedStreams::Part> parts = TaggedStreams::make(in);
    MjpegReassembler r;
    qint64 pushed = 0, pushes = 0;
    // Up to where a segment of a picture cut anywhere may still run.
    qint64 lengthRunsTo = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray &bytes = parts[i].bytes;
        // Reads never span two parts: a read completing two pictures shows
        // only the later one.
        QList<QByteArray> shown;
        for (qsizetype at = 0; at < bytes.size();) {
            const unsigned pick = in.byte();
            const qsizetype n = std::min<qsizetype>(pick & 0x80 ? bytes.size() : 1 + pick * 23, bytes.size() - at);
            if (const QByteArray out = r.push(QByteArrayView(bytes).sliced(at, n)); !out.isEmpty()) {
                TaggedStreams::checkShown(out);
                shown << out;
            }
            at += n;
            pushed += n;
            ++pushes;
            checkCost(r, pushed, pushes);
        }
        if (!parts[i].shown.isEmpty() && pushed - bytes.size() >= lengthRunsTo)
            check(shown.contains(parts[i].shown));
        if (parts[i].cutAnywhere)
            lengthRunsTo = pushed + 4 + 0xFFFF;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0 && data[0] == 'T') {
        tagged(data + 1, size - 1);
        return 0;
    }
    MjpegReassembler r;
    size_t pos = 0;
    qint64 pushed = 0;
    qint64 pushes = 0;
    // The first byte of each step picks the chunk length, so the same bytes
    // are tried under many different cuts.
    while (pos < size) {
        const size_t want = 1 + data[pos] % 64;
        ++pos;
        const size_t n = want < size - pos ? want : size - pos;
        const auto chunk = QByteArrayView(reinterpret_cast<const char *>(data + pos), qsizetype(n));
        pos += n;
        const QByteArray image = r.push(chunk);
        if (!image.isEmpty()) {
            const auto *p = reinterpret_cast<const uint8_t *>(image.constData());
            const qsizetype len = image.size();
            check(len >= 5 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF);
            check(p[len - 2] == 0xFF && p[len - 1] == 0xD9);
        }
        check(r.buffered() <= MjpegReassembler::openImageLimit + qsizetype(n));
        pushed += qint64(n);
        ++pushes;
        checkCost(r, pushed, pushes);
    }
    return 0;
}
