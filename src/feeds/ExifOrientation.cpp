#include "feeds/ExifOrientation.h"
#include "feeds/JpegBudget.h"
#include "feeds/JpegHandle.h"
#include <turbojpeg.h>
#include <algorithm>
#include <cstdint>

namespace {

constexpr int upright0 = 1;
constexpr uint16_t orientationTag = 0x0112;
constexpr uint16_t typeShort = 3;
constexpr uint16_t typeLong = 4;

// Reads of a TIFF block in its own byte order, never past its end.
struct Tiff
{
    const uint8_t *data;
    size_t size;
    bool bigEndian;

    bool has(size_t at, size_t n) const { return at <= size && n <= size - at; }
    uint16_t u16(size_t at) const
    {
        return bigEndian ? uint16_t(data[at] << 8 | data[at + 1]) : uint16_t(data[at + 1] << 8 | data[at]);
    }
    uint32_t u32(size_t at) const
    {
        return bigEndian ? uint32_t(u16(at)) << 16 | u16(at + 2) : uint32_t(u16(at + 2)) << 16 | u16(at);
    }
};

// The orientation in the first directory of an "Exif\0\0" payload; 0 when absent.
int fromExif(const uint8_t *payload, size_t size)
{
    static constexpr char header[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (size < sizeof header + 8 || !std::equal(header, header + 6, payload))
        return 0;
    Tiff tiff{payload + 6, size - 6, false};
    if (tiff.data[0] == 'M' && tiff.data[1] == 'M')
        tiff.bigEndian = true;
    else if (!(tiff.data[0] == 'I' && tiff.data[1] == 'I'))
        return 0;
    if (tiff.u16(2) != 42)
        return 0;
    const size_t directory = tiff.u32(4);
    if (!tiff.has(directory, 2))
        return 0;
    // Only the entries that are really there, whatever the count claims.
    const size_t claimed = tiff.u16(directory);
    const size_t present = (tiff.size - directory - 2) / 12;
    for (size_t i = 0; i < std::min(claimed, present); ++i) {
        const size_t entry = directory + 2 + i * 12;
        if (tiff.u16(entry) != orientationTag)
            continue;
        const uint16_t type = tiff.u16(entry + 2);
        if (tiff.u32(entry + 4) != 1)
            return 0;
        const uint32_t value = type == typeShort ? tiff.u16(entry + 8) : type == typeLong ? tiff.u32(entry + 8) : 0;
        return value >= 1 && value <= 8 ? int(value) : 0;
    }
    return 0;
}

// One per thread: a decompressor and a transformer alike.
JpegHandle &transformer()
{
    thread_local JpegHandle handle(JpegHandle::Kind::transform);
    return handle;
}

} // namespace

int ExifOrientation::read(QByteArrayView jpeg)
{
    const auto *data = reinterpret_cast<const uint8_t *>(jpeg.data());
    const size_t size = size_t(jpeg.size());
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return upright0;
    size_t at = 2;
    // Past the decode budget's count of markers the picture is refused anyway.
    for (int markers = 0; at + 4 <= size && markers <= JpegBudget::maxMarkers; ++markers) {
        if (data[at] != 0xFF)
            return upright0;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // image data or the end: no metadata after this
            return upright0;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // markers without a length
            at += 2;
            continue;
        }
        const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || length > size - at - 2)
            return upright0;
        if (marker == 0xE1)
            if (const int found = fromExif(data + at + 4, length - 2))
                return found;
        at += 2 + length;
    }
    return upright0;
}

QByteArray ExifOrientation::upright(const QByteArray &jpeg)
{
    if (read(jpeg) == upright0)
        return jpeg;
    // Left as it came, unread, when the header is refused (the decode
    // refuses it too).
    const std::optional<JpegBudget::Header> header =
        JpegBudget::read(transformer(), reinterpret_cast<const uint8_t *>(jpeg.constData()), size_t(jpeg.size()));
    return header ? upright(jpeg, *header) : jpeg;
}

QByteArray ExifOrientation::upright(const QByteArray &jpeg, const JpegBudget::Header &header)
{
    const int orientation = read(jpeg);
    // Left as it came, unread, when turning it is over the budget (its work
    // is, and the decode refuses it too; or only the turn's memory is).
    if (orientation == upright0 || !JpegBudget::turns(header))
        return jpeg;
    static constexpr int operations[9] = {TJXOP_NONE,      TJXOP_NONE,  TJXOP_HFLIP, TJXOP_ROT180, TJXOP_VFLIP,
                                          TJXOP_TRANSPOSE, TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270};
    tjhandle handle = transformer().get();
    if (!handle)
        return jpeg;
    auto *src = reinterpret_cast<const unsigned char *>(jpeg.constData());
    const auto size = static_cast<unsigned long>(jpeg.size());
    tjtransform transform{};
    transform.op = operations[orientation];
    transform.options = TJXOPT_TRIM | TJXOPT_COPYNONE;
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    const bool done =
        transformer().delivered(tjTransform(handle, src, size, 1, &out, &outSize, &transform, JpegBudget::decodeFlags()));
    QByteArray turned;
    if (done && out && outSize > 0)
        turned = QByteArray(reinterpret_cast<const char *>(out), qsizetype(outSize));
    tjFree(out);
    // A turn that failed has read the scans already and a decode would fail
    // the same way: nothing, rather than a second read of the same bytes.
    return turned;
}
