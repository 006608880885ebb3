// Whatever the peer sends, the reassembler yields only marker-framed images,
// its buffer stays within its limits and it looks at each byte a few times.
#include "Check.h"
#include "feeds/MjpegReassembler.h"
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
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
        // A few looks per byte, and a few more per read for what straddles it.
        check(r.visits() <= 8 * pushed + 64 * pushes);
    }
    return 0;
}
