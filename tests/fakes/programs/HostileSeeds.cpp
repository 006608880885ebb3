// Writes the hostile pictures and streams into <folder>/<fuzz target>/ as
// seeds for the JPEG and stream fuzz targets (the fuzz smoke run makes them
// afresh), or, with --pictures, the pictures alone into <folder> (for
// bench/hostile_stream.py).
//
//   kestrel_hostile_seeds [--pictures] <folder>
#include "HostileJpeg.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cstdio>

namespace {
bool write(const QString &folder, const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(folder);
    QFile file(folder + '/' + name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString fileName(const char *what)
{
    QString name = QString::fromUtf8(what).toLower();
    for (QChar &c : name)
        if (!c.isLetterOrNumber())
            c = '-';
    return "hostile-" + name;
}

QByteArray part(const QByteArray &jpeg)
{
    return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size()) + "\r\n\r\n"
        + jpeg + "\r\n";
}
} // namespace

int main(int argc, char **argv)
{
    const bool picturesOnly = argc == 3 && QByteArray(argv[1]) == "--pictures";
    if (argc != 2 && !picturesOnly) {
        std::fprintf(stderr, "usage: %s [--pictures] <folder>\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[argc - 1]);
    const QByteArray good = HostileJpeg::detailed(64, 48);
    bool ok = true;
    int index = 0;
    // Besides those, the costliest kind the decode budget lets through: a
    // picture of refinement scans of random bits just within its reads.
    const QList<HostileJpeg::Named> passed = {
        {"640 x 448, 200 refinement scans", HostileJpeg::refinementScans(640, 448, 200)}};
    for (const HostileJpeg::Named &h : HostileJpeg::refused() + HostileJpeg::costly() + passed) {
        const QString name = fileName(h.what);
        if (picturesOnly) {
            ok &= write(root, name + ".jpg", h.jpeg);
            continue;
        }
        ok &= write(root + "/jpeg_decode_fuzz", name + ".jpg", h.jpeg);
        ok &= write(root + "/exif_orientation_fuzz", name + ".jpg", HostileJpeg::withOrientation(h.jpeg));
        // A byte picking the read length, one picking what looks at the
        // feed, then the picture between good ones.
        const QByteArray head = QByteArray(1, char(7)) + char(index++ % 4);
        ok &= write(root + "/stream_decode_fuzz", name + ".bin", head + part(good) + part(h.jpeg) + part(good));
        ok &= write(root + "/display_planes_fuzz", name + ".bin", QByteArray("\x81\x81", 2) + h.jpeg);
    }
    if (picturesOnly)
        return ok ? 0 : 1;
    // Streams the cutting must not walk again and again (as large as one
    // that once took the stream target past its time limit), and pictures
    // whose thumbnail or secondary picture must not be taken for them; each
    // followed by a good picture.
    const QByteArray progressive = HostileJpeg::detailed(320, 240, {.progressive = true});
    const QList<HostileJpeg::Named> streams = {
        {"comments holding start markers", HostileJpeg::startMarkerChain(1'500'000)},
        {"APP1 segments holding start markers", HostileJpeg::startMarkerChain(1'500'000, 0xE1)},
        {"fill bytes after comments holding start markers", HostileJpeg::startMarkerChain(1'500'000, 0xFE, 100)},
        {"comments running past start markers", HostileJpeg::overrunningComments(1'500'000)},
        {"stray bytes after EXIF", part(HostileJpeg::withStrayAfterExif(progressive, QByteArray(4, '\0')))},
        {"EXIF then a broken table marker", part(HostileJpeg::withTablesMarker(HostileJpeg::withExifThumbnail(good), 2))},
        {"MPF secondary", part(HostileJpeg::withMpfSecondary(progressive, HostileJpeg::detailed(160, 120)))},
    };
    for (const HostileJpeg::Named &s : streams) {
        const QString name = fileName(s.what) + ".bin";
        ok &= write(root + "/stream_decode_fuzz", name, QByteArray("\x06\x00", 2) + s.jpeg + part(good));
        // The reassembler's input: a byte giving each read's length, then the read.
        const QByteArray body = s.jpeg.left(256 * 1024) + part(good);
        QByteArray reads;
        for (qsizetype at = 0; at < body.size(); at += 64)
            reads += char(63) + body.mid(at, 64);
        ok &= write(root + "/mjpeg_reassembler_fuzz", name, reads);
    }
    return ok ? 0 : 1;
}
