#include "HostileJpeg.h"
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <stdexcept>
#include <turbojpeg.h>
#include <vector>

namespace {
// Pixels of `format` (a TJPF_*), as Options say.
QByteArray compressed(const QByteArray &px, int width, int height, int format, const HostileJpeg::Options &o)
{
    // libturbojpeg codes arithmetically only when its environment asks.
    if (o.arithmetic)
        setenv("TJ_ARITHMETIC", "1", 1);
    tjhandle tj = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, reinterpret_cast<const unsigned char *>(px.constData()), width,
                               width * tjPixelSize[format], height, format, &out, &size,
                               format == TJPF_GRAY ? TJSAMP_GRAY : o.subsampling, o.quality, o.progressive ? TJFLAG_PROGRESSIVE : 0);
    unsetenv("TJ_ARITHMETIC");
    QByteArray result = rc == 0 ? QByteArray(reinterpret_cast<const char *>(out), qsizetype(size)) : QByteArray();
    tjFree(out);
    tjDestroy(tj);
    if (result.isEmpty())
        throw std::runtime_error("compress failed");
    return result;
}

quint16 u16(const QByteArray &b, qsizetype at) { return qFromBigEndian<quint16>(b.constData() + at); }

bool isFrame(uchar m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// Where each scan's marker starts, and last the end marker's place: the
// picture as libturbojpeg wrote it, every segment whole.
QList<qsizetype> scanStarts(const QByteArray &jpeg)
{
    QList<qsizetype> at;
    const auto *d = reinterpret_cast<const uchar *>(jpeg.constData());
    qsizetype i = 2;
    while (i + 4 <= jpeg.size()) {
        const uchar m = d[i + 1];
        if (m == 0xD9)
            break;
        if (m == 0xDA)
            at << i;
        i += 2 + u16(jpeg, i + 2);
        if (m == 0xDA)
            while (i + 1 < jpeg.size() && !(d[i] == 0xFF && d[i + 1] != 0 && (d[i + 1] < 0xD0 || d[i + 1] > 0xD7)))
                ++i;
    }
    at << i;
    return at;
}

// Where the first segment of `marker` starts; -1 when there is none before the first scan.
qsizetype segmentAt(const QByteArray &jpeg, uchar marker)
{
    qsizetype at = 2;
    while (at + 4 <= jpeg.size()) {
        const uchar m = uchar(jpeg[at + 1]);
        if (m == marker)
            return at;
        if (m == 0xDA)
            return -1;
        at += 2 + u16(jpeg, at + 2);
    }
    return -1;
}

QByteArray insert(const QByteArray &jpeg, qsizetype at, const QByteArray &bytes)
{
    if (at < 0)
        throw std::runtime_error("no place to insert");
    return jpeg.left(at) + bytes + jpeg.mid(at);
}
} // namespace

QByteArray HostileJpeg::flat(int width, int height, const Options &options)
{
    return compressed(QByteArray(qsizetype(width) * height * (options.grey ? 1 : 4), char(128)), width, height,
                      options.grey ? TJPF_GRAY : TJPF_BGRX, options);
}

QByteArray HostileJpeg::detailed(int width, int height, const Options &options, int seed)
{
    const int channels = options.grey ? 1 : 4;
    QByteArray px(qsizetype(width) * height * channels, Qt::Uninitialized);
    auto *p = reinterpret_cast<uchar *>(px.data());
    uint32_t grain = 2463534242u + uint32_t(seed);
    const auto next = [&grain] {
        grain ^= grain << 13;
        grain ^= grain >> 17;
        grain ^= grain << 5;
        return grain;
    };
    const auto within = [&next](int levels) { return levels ? int(next() % uint32_t(2 * levels + 1)) - levels : 0; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += channels) {
            // -16 to 15 as these pictures were first made.
            const int noise = options.grain == 16 ? int(next() & 31) - 16 : within(options.grain);
            const int edge = ((x / 24 + y / 40 + seed) % 3) * 40;
            for (int c = 0; c < channels; ++c)
                p[c] = uchar(std::clamp((x * (c + 1) * 97 / std::max(1, width) + y * 131 / std::max(1, height)) % 160
                                            + edge + noise + within(options.colourGrain),
                                        0, 255));
        }
    return compressed(px, width, height, options.grey ? TJPF_GRAY : TJPF_BGRX, options);
}

QByteArray HostileJpeg::cmyk()
{
    const int width = 3000, height = 2500;
    QByteArray px(qsizetype(width) * height * 4, Qt::Uninitialized);
    auto *p = reinterpret_cast<uchar *>(px.data());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 4) {
            p[0] = uchar(x * 255 / width);
            p[1] = uchar(y * 255 / height);
            p[2] = uchar(((x / 16 + y / 16) % 2) ? 200 : 40);
            p[3] = 0;
        }
    return compressed(px, width, height, TJPF_CMYK, {});
}

qsizetype HostileJpeg::frameHeaderAt(const QByteArray &jpeg)
{
    qsizetype at = 2;
    while (at + 4 <= jpeg.size()) {
        if (isFrame(uchar(jpeg[at + 1])))
            return at;
        at += 2 + u16(jpeg, at + 2);
    }
    return -1;
}

QByteArray HostileJpeg::frameHeader(const QByteArray &jpeg)
{
    const qsizetype at = frameHeaderAt(jpeg);
    if (at < 0)
        throw std::runtime_error("no frame header");
    return jpeg.mid(at, 2 + u16(jpeg, at + 2));
}

QByteArray HostileJpeg::claiming(QByteArray jpeg, int width, int height, uchar frameType)
{
    const qsizetype at = frameHeaderAt(jpeg);
    if (at < 0)
        throw std::runtime_error("no frame header");
    if (frameType)
        jpeg[at + 1] = char(frameType);
    qToBigEndian<quint16>(quint16(height), jpeg.data() + at + 5);
    qToBigEndian<quint16>(quint16(width), jpeg.data() + at + 7);
    return jpeg;
}

QByteArray HostileJpeg::withOrientation(const QByteArray &jpeg, int orientation)
{
    QByteArray app1("\xFF\xE1\x00\x22"
                    "Exif\0\0"
                    "MM\x00\x2A\x00\x00\x00\x08"
                    "\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                    "\x00\x00\x00\x00",
                    36);
    app1[29] = char(orientation);
    return afterStart(jpeg, app1);
}

namespace {
QByteArray be16(int v) { return QByteArray(1, char(v >> 8 & 0xFF)) + char(v & 0xFF); }
QByteArray be32(quint32 v) { return be16(int(v >> 16)) + be16(int(v & 0xFFFF)); }

QByteArray thumbnailOf()
{
    static const QByteArray made = HostileJpeg::detailed(160, 120, {.quality = 75}, 9);
    return made;
}

// TIFF header, IFD0 (orientation), IFD1 (where the thumbnail lies), the thumbnail.
QByteArray exifBlock(int orientation)
{
    const QByteArray thumbnail = thumbnailOf();
    QByteArray tiff = QByteArray("MM\x00\x2A", 4) + be32(8);
    tiff += be16(1) + be16(0x0112) + be16(3) + be32(1) + be16(orientation) + be16(0) + be32(26);
    tiff += be16(2) + be16(0x0201) + be16(4) + be32(1) + be32(56) + be16(0x0202) + be16(4) + be32(1)
        + be32(quint32(thumbnail.size())) + be32(0);
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff + thumbnail;
    return QByteArray("\xFF\xE1", 2) + be16(int(body.size()) + 2) + body;
}
} // namespace

QByteArray HostileJpeg::withExifThumbnail(const QByteArray &jpeg, int orientation)
{
    return afterStart(jpeg, exifBlock(orientation));
}

QByteArray HostileJpeg::withStrayAfterExif(const QByteArray &jpeg, const QByteArray &stray)
{
    return beforeMarker(jpeg, 0xDB, exifBlock(1) + stray);
}

QByteArray HostileJpeg::withTablesMarker(QByteArray jpeg, uchar marker)
{
    jpeg[segmentAt(jpeg, 0xDB) + 1] = char(marker);
    return jpeg;
}

QByteArray HostileJpeg::withMpfSecondary(const QByteArray &jpeg, const QByteArray &secondary)
{
    return withMpfSecondaries(jpeg, {secondary});
}

QByteArray HostileJpeg::withMpfSecondaries(const QByteArray &jpeg, const QList<QByteArray> &secondaries)
{
    // Big-endian TIFF header, the index IFD (version, number of pictures,
    // entries), then an entry of 16 bytes per picture. Offsets count from
    // the TIFF header; the first picture's is 0.
    constexpr int entriesAt = 8 + 2 + 3 * 12 + 4;
    const int pictures = int(secondaries.size()) + 1;
    const int segmentSize = 4 + 4 + entriesAt + pictures * 16;
    const qsizetype total = jpeg.size() + segmentSize;
    constexpr int tiffAt = 2 + 4 + 4;
    QByteArray tiff = QByteArray("MM\x00\x2A", 4) + be32(8) + be16(3);
    tiff += be16(0xB000) + be16(7) + be32(4) + QByteArray("0100", 4);
    tiff += be16(0xB001) + be16(4) + be32(1) + be32(quint32(pictures));
    tiff += be16(0xB002) + be16(7) + be32(quint32(16 * pictures)) + be32(entriesAt) + be32(0);
    tiff += be32(0x20030000) + be32(quint32(total)) + be32(0) + be16(0) + be16(0);
    qsizetype at = total;
    for (const QByteArray &secondary : secondaries) {
        tiff += be32(0x00020002) + be32(quint32(secondary.size())) + be32(quint32(at - tiffAt)) + be16(0) + be16(0);
        at += secondary.size();
    }
    const QByteArray app2 = QByteArray("\xFF\xE2", 2) + be16(int(tiff.size()) + 6) + QByteArray("MPF\0", 4) + tiff;
    if (app2.size() != segmentSize)
        throw std::runtime_error("MPF block size");
    QByteArray out = afterStart(jpeg, app2);
    for (const QByteArray &secondary : secondaries)
        out += secondary;
    return out;
}

QByteArray HostileJpeg::startMarkerChain(qsizetype bytes, uchar segment, int fill)
{
    const QByteArray link = QByteArray("\xFF", 1) + char(segment) + QByteArray("\x00\x05\xFF\xD8\xFF", 5)
        + QByteArray(fill, char(0xFF));
    return link.repeated(std::max<qsizetype>(1, bytes / link.size()));
}

QByteArray HostileJpeg::overrunningComments(qsizetype bytes)
{
    // Each comment's length ends it among the zero bytes of a later one: too
    // many of them to pass for bytes a decoder skips.
    const QByteArray link = QByteArray("\xFF\xD8\xFF\xFE\x03\xF8", 6) + QByteArray(40, '\0');
    return link.repeated(std::max<qsizetype>(1, bytes / link.size()));
}

QByteArray HostileJpeg::thumbnail() { return thumbnailOf(); }

namespace {
QByteArray photoshopBlock()
{
    // Image resource 0x040C: a 28-byte thumbnail header, then the JPEG.
    const QByteArray thumbnail = thumbnailOf();
    QByteArray resource = be32(1) + be32(160) + be32(120) + be32(480) + be32(480 * 120)
        + be32(quint32(thumbnail.size())) + be16(24) + be16(1) + thumbnail;
    if (resource.size() % 2)
        resource.append('\0');
    const QByteArray body = QByteArray("Photoshop 3.0\0" "8BIM\x04\x0C\x00\x00", 22) + be32(quint32(resource.size()))
        + resource;
    return QByteArray("\xFF\xED", 2) + be16(int(body.size()) + 2) + body;
}

QByteArray app(uchar marker, const QByteArray &body)
{
    return QByteArray("\xFF", 1) + char(marker) + be16(int(body.size()) + 2) + body;
}
} // namespace

QByteArray HostileJpeg::thumbnailResourceFlood(qsizetype bytes)
{
    const QByteArray resource = QByteArray("8BIM\x04\x0C\x00\x00", 8) + be32(32) + QByteArray(28, '\0')
        + QByteArray("\xFF\xD8\xFF\x00", 4);
    const QByteArray body = QByteArray("Photoshop 3.0\0", 14) + resource.repeated(1480) + QByteArray("\xFF\xD9", 2);
    const QByteArray link = QByteArray("\xFF\xD8", 2) + app(0xED, body);
    return link.repeated(std::max<qsizetype>(1, bytes / link.size()));
}

QList<HostileJpeg::Named> HostileJpeg::steppingShapes(qsizetype bytes)
{
    const auto filled = [bytes](const QByteArray &link) {
        return link.repeated(std::max<qsizetype>(1, bytes / link.size()));
    };
    const QByteArray soi("\xFF\xD8", 2);
    const QByteArray small = flat(16, 16);
    const qsizetype scan = scanStarts(small).first();
    const QByteArray header = small.left(scan + 2 + u16(small, scan + 2));
    QByteArray restarts = soi;
    for (int i = 0; i < 1999; ++i)
        restarts.append('\xFF').append(char(0xD0 + i % 8));
    return {
        {"start markers back to back", filled(soi)},
        {"FF FF 00 inside a scan", header + filled(QByteArray("\xFF\xFF\x00", 3))},
        {"start markers each before FF 00", filled(QByteArray("\xFF\xD8\xFF\x00", 4))},
        {"a start marker before 1999 restart markers", filled(restarts)},
        {"a start marker before FF 00 pairs", filled(soi + QByteArray("\xFF\x00", 2).repeated(1999))},
        {"a start marker before an empty comment", filled(QByteArray("\xFF\xD8\xFF\xFE\x00\x02", 6))},
        {"a start marker before an invalid marker", filled(QByteArray("\xFF\xD8\xFF\x02", 4))},
    };
}

QByteArray HostileJpeg::withPhotoshopThumbnail(const QByteArray &jpeg) { return afterStart(jpeg, photoshopBlock()); }

qsizetype HostileJpeg::thumbnailBlockAt(Carrier carrier)
{
    const QByteArray blocks = thumbnailBlocks(carrier);
    qsizetype at = 0;
    for (qsizetype next = 0; next < blocks.size(); next += 2 + u16(blocks, next + 2))
        at = next;
    return at;
}

QByteArray HostileJpeg::thumbnailBlocks(Carrier carrier)
{
    const QByteArray thumbnail = thumbnailOf();
    switch (carrier) {
    case Carrier::exif:
        return exifBlock(1);
    case Carrier::photoshop:
        return photoshopBlock();
    case Carrier::flashPix: {
        // The contents list (one stream: its size, a default byte, its
        // name), then that stream's data from its start.
        QByteArray name;
        for (const char c : QByteArray("Thumbnail"))
            name.append(c).append('\0');
        const QByteArray list = QByteArray("FPXR\0\x00\x01", 7) + be16(1) + be32(quint32(thumbnail.size()))
            + QByteArray(1, '\0') + name + QByteArray(2, '\0');
        return app(0xE2, list) + app(0xE2, QByteArray("FPXR\0\x00\x02", 7) + be16(0) + be32(0) + thumbnail);
    }
    case Carrier::jfxx:
        return app(0xE0, QByteArray("JFXX\0\x10", 6) + thumbnail);
    }
    return {};
}

namespace {
struct ErrorJump
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jumpOut(j_common_ptr codec) { std::longjmp(reinterpret_cast<ErrorJump *>(codec->err)->jump, 1); }
} // namespace

QByteArray HostileJpeg::rescanned(const QByteArray &jpeg, const QList<Scan> &script)
{
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    ErrorJump error{};
    in.err = jpeg_std_error(&error.manager);
    out.err = &error.manager;
    error.manager.error_exit = jumpOut;
    std::vector<jpeg_scan_info> scans;
    for (const Scan &s : script) {
        jpeg_scan_info info{};
        info.comps_in_scan = int(s.components.size());
        for (int i = 0; i < info.comps_in_scan; ++i)
            info.component_index[i] = s.components[i];
        info.Ss = s.ss;
        info.Se = s.se;
        info.Ah = s.ah;
        info.Al = s.al;
        scans.push_back(info);
    }
    unsigned char *written = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&out);
        jpeg_destroy_decompress(&in);
        std::free(written);
        throw std::runtime_error("rescan failed");
    }
    jpeg_create_decompress(&in);
    jpeg_create_compress(&out);
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char *>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&in);
    jpeg_copy_critical_parameters(&in, &out);
    jpeg_mem_dest(&out, &written, &size);
    out.optimize_coding = TRUE;
    if (scans.empty()) {
        jpeg_simple_progression(&out);
    } else {
        out.scan_info = scans.data();
        out.num_scans = int(scans.size());
    }
    jpeg_write_coefficients(&out, coefficients);
    jpeg_finish_compress(&out);
    jpeg_finish_decompress(&in);
    QByteArray result(reinterpret_cast<const char *>(written), qsizetype(size));
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    std::free(written);
    return result;
}

QList<HostileJpeg::Scan> HostileJpeg::lumaAtAl3()
{
    return {
        {{0, 1, 2}, 0, 0, 0, 1}, {{0}, 1, 8, 0, 3}, {{0}, 9, 63, 0, 3}, {{1}, 1, 63, 0, 2}, {{2}, 1, 63, 0, 2},
        {{0}, 1, 63, 3, 2},      {{0}, 1, 63, 2, 1}, {{0}, 1, 63, 1, 0}, {{1}, 1, 63, 2, 1}, {{2}, 1, 63, 2, 1},
        {{1}, 1, 63, 1, 0},      {{2}, 1, 63, 1, 0}, {{0, 1, 2}, 0, 0, 1, 0},
    };
}

int HostileJpeg::scanCount(const QByteArray &jpeg) { return int(scanStarts(jpeg).size() - 1); }

QByteArray HostileJpeg::withScans(const QByteArray &jpeg, int scans)
{
    const QList<qsizetype> at = scanStarts(jpeg);
    const qsizetype end = at.last();
    const QByteArray last = jpeg.mid(at[at.size() - 2], end - at[at.size() - 2]);
    QByteArray out = jpeg.left(end);
    for (qsizetype n = at.size() - 1; n < scans; ++n)
        out += last;
    return out + jpeg.mid(end);
}

QByteArray HostileJpeg::beforeEnd(const QByteArray &jpeg, const QByteArray &bytes)
{
    return insert(jpeg, scanStarts(jpeg).last(), bytes);
}

QByteArray HostileJpeg::afterFirstScan(const QByteArray &jpeg, const QByteArray &bytes)
{
    const QList<qsizetype> at = scanStarts(jpeg);
    if (at.size() < 2)
        throw std::runtime_error("no scan");
    // Past the first scan's coded data: the next marker that is not a restart.
    const auto *d = reinterpret_cast<const uchar *>(jpeg.constData());
    qsizetype i = at[0] + 2 + u16(jpeg, at[0] + 2);
    while (i + 1 < jpeg.size() && !(d[i] == 0xFF && d[i + 1] != 0 && (d[i + 1] < 0xD0 || d[i + 1] > 0xD7)))
        ++i;
    return insert(jpeg, i, bytes);
}

QByteArray HostileJpeg::beforeMarker(const QByteArray &jpeg, uchar marker, const QByteArray &bytes)
{
    return insert(jpeg, marker == 0xDA ? scanStarts(jpeg).first() : segmentAt(jpeg, marker), bytes);
}

QByteArray HostileJpeg::afterStart(const QByteArray &jpeg, const QByteArray &segments)
{
    return insert(jpeg, 2, segments);
}

QByteArray HostileJpeg::withJfifRevision(QByteArray jpeg, uchar major, uchar minor)
{
    const qsizetype at = segmentAt(jpeg, 0xE0);
    if (at < 0 || jpeg.mid(at + 4, 5) != QByteArray("JFIF\0", 5))
        throw std::runtime_error("no JFIF block");
    jpeg[at + 9] = char(major);
    jpeg[at + 10] = char(minor);
    return jpeg;
}

QByteArray HostileJpeg::hugeProgressive()
{
    return claiming(detailed(64, 48, {.progressive = true}, 3), 20480, 20480);
}

QList<QByteArray> HostileJpeg::oversize()
{
    return {hugeProgressive(), claiming(detailed(64, 48, {.progressive = true}, 4), 20480, 20480, 0xCA),
            withOrientation(claiming(detailed(120, 64, {.progressive = true}, 5), 120, 63151))};
}

QByteArray HostileJpeg::markerAfterFirstScan(const QByteArray &marker)
{
    // A restart interval of one MCU and no restart marker in the coded
    // data: at the second MCU the decoder looks for a marker and resyncs.
    const QByteArray picture = flat(3840, 2160, {.progressive = true});
    const QByteArray restartEveryMcu("\xFF\xDD\x00\x04\x00\x01", 6);
    return afterFirstScan(withScans(beforeMarker(picture, 0xDA, restartEveryMcu), 500), marker);
}

QList<QByteArray> HostileJpeg::headerWarnings()
{
    const QByteArray picture = detailed(320, 240, {}, 2);
    const QByteArray stray("\x01\x02\x03", 3);
    return {beforeMarker(picture, 0xDA, stray), beforeMarker(picture, 0xC4, stray), withJfifRevision(picture, 2, 1)};
}

QByteArray HostileJpeg::commentFlood(int count)
{
    QByteArray comments;
    comments.reserve(qsizetype(count) * 4);
    for (int i = 0; i < count; ++i)
        comments.append("\xFF\xFE\x00\x02", 4);
    return afterStart(flat(1920, 1080), comments);
}

QList<HostileJpeg::Named> HostileJpeg::refused()
{
    const QByteArray small = flat(320, 240, {.progressive = true});
    const QByteArray secondFrame = frameHeader(small);
    const QByteArray unsupported("\xFF\xA3\x00\x04\x00\x00", 6);
    const QByteArray warned = withScans(small, scanCount(small) + 1);
    const QByteArray dac("\xFF\xCC\x00\x04\x00\x11", 6);
    QByteArray sosNaming255("\xFF\xDA\x02\x04\xFF", 5);
    for (int c = 0; c < 255; ++c)
        sosNaming255.append(char(c + 1)).append(char(0));
    sosNaming255.append("\x00\x3F\x00", 3);
    const auto marker = [](uchar m) { return QByteArray("\xFF", 1) + char(m) + QByteArray("\xFF\xFF", 2); };
    return {
        {"8K, 500 scans", withScans(flat(7680, 4320, {.progressive = true}), 500)},
        {"8K arithmetic-coded, 500 scans", withScans(flat(7680, 4320, {.progressive = true, .arithmetic = true}), 500)},
        {"16384 x 2025, 500 scans", withScans(flat(16384, 2025, {.progressive = true}), 500)},
        {"16384 x 2025 arithmetic-coded, 500 scans",
         withScans(flat(16384, 2025, {.progressive = true, .arithmetic = true}), 500)},
        {"grey 6400 x 4368, 501 scans, EXIF 6",
         withOrientation(withScans(flat(6400, 4368, {.progressive = true, .grey = true}), 501))},
        {"CMYK 3000 x 2500, EXIF 6", withOrientation(cmyk())},
        {"a second frame header after the scans", beforeEnd(small, secondFrame)},
        {"a warning, then a second frame header", beforeEnd(warned, secondFrame)},
        {"an unsupported marker after the scans", beforeEnd(small, unsupported)},
        {"a warning, then an unsupported marker", beforeEnd(warned, unsupported)},
        {"a warning, then a second frame header, EXIF 6", withOrientation(beforeEnd(warned, secondFrame))},
        // After the first scan of a picture that restarts every MCU, each
        // kind of marker the decoder does not read as a segment.
        {"reserved marker 0x02 after the first scan", markerAfterFirstScan(marker(0x02))},
        {"reserved marker 0xBF after the first scan", markerAfterFirstScan(marker(0xBF))},
        {"JPG (0xC8) after the first scan", markerAfterFirstScan(marker(0xC8))},
        {"JPG0 after the first scan", markerAfterFirstScan(marker(0xF0))},
        {"JPG13 after the first scan", markerAfterFirstScan(marker(0xFD))},
        {"DHP after the first scan", markerAfterFirstScan(marker(0xDE))},
        {"EXP after the first scan", markerAfterFirstScan(marker(0xDF))},
        {"TEM after the first scan", markerAfterFirstScan(marker(0x01))},
        {"lossless frame (SOF3) after the first scan", markerAfterFirstScan(marker(0xC3))},
        {"4K 4:4:4 arithmetic-coded, one scan", detailed(3840, 2160, {.subsampling = TJSAMP_444, .arithmetic = true})},
        {"1080p arithmetic-coded progressive",
         detailed(1920, 1080, {.progressive = true, .arithmetic = true})},
        {"arithmetic conditioning in a Huffman-coded picture", afterStart(small, dac)},
        {"1.9 M empty comments before the scan", commentFlood(1900000)},
        {"8000 scans naming 255 components", beforeEnd(small, sosNaming255.repeated(8000))},
    };
}

QList<HostileJpeg::Named> HostileJpeg::grainyPhonePictures()
{
    const Options grainy422{.subsampling = TJSAMP_422, .progressive = true, .grain = 20, .colourGrain = 30};
    const Options grainy420{.progressive = true, .grain = 20, .colourGrain = 30};
    Options q90 = grainy420, q95 = grainy420;
    q90.quality = 90;
    q95.quality = 95;
    q95.colourGrain = 0;
    return {
        {"12 MP 4:2:2, quality 85, colour grain", detailed(4032, 3024, grainy422)},
        {"16 MP 4:2:0, quality 90, colour grain", detailed(4608, 3456, q90)},
        {"16 MP 4:2:0, quality 95", detailed(4608, 3456, q95)},
    };
}

namespace {
// Entropy-coded bits, each 0xFF byte stuffed as the decoder expects.
class Bits
{
public:
    explicit Bits(qsizetype reserve) { out.reserve(reserve); }
    void put(uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i) {
            acc = acc << 1 | (code >> i & 1);
            if (++filled == 8) {
                out.append(char(acc));
                if (acc == 0xFF)
                    out.append('\0');
                acc = 0;
                filled = 0;
            }
        }
    }
    // Padded with ones, as encoders pad.
    QByteArray done()
    {
        while (filled)
            put(1, 1);
        return out;
    }

private:
    QByteArray out;
    uint32_t acc = 0;
    int filled = 0;
};

// Canonical Huffman codes for `symbols`, all of `length` bits (never all ones,
// which the decoder refuses); `code` gives each one's.
struct Table
{
    QByteArray segment;
    uint32_t code[256] = {};
    int length = 0;
};

Table table(int tableClass, const QList<uchar> &symbols, int length)
{
    Table t;
    t.length = length;
    QByteArray counts(16, 0);
    counts[length - 1] = char(symbols.size());
    QByteArray body = QByteArray(1, char(tableClass << 4)) + counts;
    for (int i = 0; i < symbols.size(); ++i) {
        t.code[symbols[i]] = uint32_t(i);
        body.append(char(symbols[i]));
    }
    t.segment = QByteArray("\xFF\xC4", 2);
    t.segment.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF)).append(body);
    return t;
}

QByteArray segment(uchar marker, const QByteArray &body)
{
    QByteArray s("\xFF", 1);
    s.append(char(marker)).append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF));
    return s + body;
}

QByteArray scanHeader(const QList<int> &components, int ss, int se, int ah, int al)
{
    QByteArray body(1, char(components.size()));
    for (int c : components)
        body.append(char(c)).append('\0');
    body.append(char(ss)).append(char(se)).append(char(ah << 4 | al));
    return segment(0xDA, body);
}

// Start, tables of ones, the frame, and a DC scan of zero differences.
QByteArray progressiveStart(int width, int height, bool colour)
{
    const int components = colour ? 3 : 1;
    QByteArray out("\xFF\xD8", 2);
    out += segment(0xDB, QByteArray(1, '\0') + QByteArray(64, 1));
    QByteArray frame(1, 8);
    frame.append(char(height >> 8)).append(char(height & 0xFF)).append(char(width >> 8)).append(char(width & 0xFF));
    frame.append(char(components));
    QList<int> ids;
    for (int c = 1; c <= components; ++c) {
        frame.append(char(c)).append('\x11').append('\0');
        ids << c;
    }
    out += segment(0xC2, frame);
    const Table dc = table(0, {0}, 1);
    out += dc.segment + scanHeader(ids, 0, 0, 0, 0);
    const qsizetype blocks = qsizetype((width + 7) / 8) * ((height + 7) / 8);
    Bits bits(blocks * components / 8 + 16);
    for (qsizetype b = 0; b < blocks * components; ++b)
        bits.put(0, 1);
    return out + bits.done();
}

uint32_t nextRandom(uint32_t &state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}
} // namespace

QByteArray HostileJpeg::everyAcValueInTwoBits(int width, int height)
{
    QByteArray out = progressiveStart(width, height, false);
    const Table ac = table(1, {0x01}, 1);
    out += ac.segment + scanHeader({1}, 1, 63, 0, 9);
    const qsizetype blocks = qsizetype((width + 7) / 8) * ((height + 7) / 8);
    Bits bits(blocks * 16 + 16);
    uint32_t random = 7;
    for (qsizetype b = 0; b < blocks; ++b)
        for (int k = 1; k <= 63; ++k)
            bits.put(nextRandom(random) & 1, 2); // the code 0, then the sign
    return out + bits.done() + QByteArray("\xFF\xD9", 2);
}

QByteArray HostileJpeg::refinementScans(int width, int height, int scans, bool colour, int seed,
                                        bool restartsOnly)
{
    constexpr int setPerBlock = 28;
    const int refinements = std::max(0, scans - 2);
    // The highest point transform the decoder takes, so that 13 refinements
    // each halve it in turn without a warning.
    const int firstAl = std::min(13, refinements);
    QByteArray out = progressiveStart(width, height, colour);
    const qsizetype blocks = qsizetype((width + 7) / 8) * ((height + 7) / 8);
    // Which AC values each block has, by zigzag index: 28 at random places,
    // zero to two apart.
    QList<quint64> setIn(blocks);
    uint32_t random = 2463534242u + uint32_t(seed);
    for (quint64 &mask : setIn) {
        mask = 0;
        for (int n = 0, k = 0; n < setPerBlock; ++n) {
            const int room = 63 - k - (setPerBlock - n);
            k += 1 + std::min(int(nextRandom(random) % 3), room);
            mask |= quint64(1) << k;
        }
    }
    // The first scan: each value as its run of zeros and size 1, then EOB.
    const Table first = table(1, {0x01, 0x11, 0x21, 0x00}, 3);
    out += first.segment + scanHeader({1}, 1, 63, 0, firstAl);
    {
        Bits bits(blocks * 12 + 16);
        for (const quint64 mask : setIn) {
            int run = 0;
            int last = 0;
            for (int k = 1; k <= 63; ++k) {
                if (!(mask >> k & 1)) {
                    ++run;
                    continue;
                }
                bits.put(first.code[run << 4 | 1], first.length);
                bits.put(nextRandom(random) & 1, 1);
                run = 0;
                last = k;
            }
            if (last < 63)
                bits.put(first.code[0x00], first.length);
        }
        out += bits.done();
    }
    // Each refinement: runs of end-of-band over every block, each run's
    // symbol followed by one correction bit per value set in its blocks.
    QList<uchar> runSymbols;
    for (int r = 0; r <= 14; ++r)
        runSymbols << uchar(r << 4);
    const Table refine = table(1, runSymbols, 4);
    out += refine.segment;
    if (restartsOnly)
        out += segment(0xDD, QByteArray("\x00\x01", 2));
    for (int i = 0; i < refinements; ++i) {
        const int ah = std::max(1, firstAl - i);
        out += scanHeader({1}, 1, 63, ah, ah - 1);
        if (restartsOnly) {
            for (qsizetype b = 0; b + 1 < blocks; ++b)
                out.append('\xFF').append(char(0xD0 + b % 8));
            continue;
        }
        Bits bits(blocks * (setPerBlock + 2) / 8 + 16);
        for (qsizetype b = 0; b < blocks;) {
            const qsizetype run = std::min<qsizetype>(blocks - b, 32767);
            int r = 0;
            while ((qsizetype(2) << r) <= run)
                ++r;
            bits.put(refine.code[r << 4], refine.length);
            bits.put(uint32_t(run - (qsizetype(1) << r)), r);
            for (const qsizetype end = b + run; b < end; ++b)
                for (int k = 1; k <= 63; ++k)
                    if (setIn[b] >> k & 1)
                        bits.put(nextRandom(random) & 1, 1);
        }
        out += bits.done();
    }
    return out + QByteArray("\xFF\xD9", 2);
}

QList<HostileJpeg::Named> HostileJpeg::costly()
{
    return {
        {"grey 4096 x 6144 progressive, every AC value in 2 bits, EXIF 6",
         withOrientation(everyAcValueInTwoBits(4096, 6144))},
        {"grey 2880 x 2880 progressive, every AC value in 2 bits, EXIF 6",
         withOrientation(everyAcValueInTwoBits(2880, 2880))},
        {"640 x 448, 482 refinement scans", refinementScans(640, 448, 482)},
        {"1080p, 66 refinement scans", refinementScans(1920, 1080, 66)},
        {"2880 x 2880, 15 refinement scans, no warning", refinementScans(2880, 2880, 15)},
        {"colour 1080p 4:4:4, 60 refinement scans", refinementScans(1920, 1080, 60, true)},
        {"colour 17 MP 4:4:4, 4 refinement scans", refinementScans(4752, 3564, 4, true)},
        {"640 x 448, 300 refinement scans of restart markers alone", refinementScans(640, 448, 300, false, 1, true)},
    };
}
