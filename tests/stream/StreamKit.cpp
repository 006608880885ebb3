/*
 * Makes camera streams in memory and serves them from a local HTTP server, so stream code can be
 * tested without a camera. Drawn test pictures become JPEG or H.264 bytes, which are then framed
 * either as multipart parts or as length-prefixed records. The server reads one request head per
 * connection, notes it, and hands the socket to the test's script, which decides what to send and
 * when. Separately, a log capture swaps in its own Qt message handler for its lifetime and
 * collects the messages in one locked, process-wide list.
 */
#include "StreamKit.h"
#include <QLoggingCategory>
#include <turbojpeg.h>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

// Pixels are BGRA, four bytes each with no row padding: blue rises left to right, green top to
// bottom, and red is a checkerboard of 16-pixel squares. Only the parity of the seed matters, so
// seeds 2 and 3 give different pictures but 2 and 4 the same one.
QByteArray StreamKit::pattern(int width, int height, int seed)
{
    QByteArray px(width * height * 4, Qt::Uninitialized);
    auto *p = reinterpret_cast<uint8_t *>(px.data());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 4) {
            // The divisor is at least 1, so a picture one pixel wide does not divide by zero. At
            // width 64 the last column gives 63 * 255 / 63 = 255.
            p[0] = uint8_t(x * 255 / std::max(1, width - 1));
            p[1] = uint8_t(y * 255 / std::max(1, height - 1));
            p[2] = uint8_t(((x / 16 + y / 16 + seed) % 2) ? 220 : 30);
            p[3] = 255;
        }
    return px;
}

QByteArray StreamKit::jpeg(int width, int height, int seed, int quality)
{
    return jpeg(width, height, seed, quality, TJSAMP_420, false);
}

QByteArray StreamKit::jpeg(int width, int height, int seed, int quality, int subsampling, bool progressive)
{
    const QByteArray px = pattern(width, height, seed);
    tjhandle tj = tjInitCompress();
    // A null buffer of size 0 lets TurboJPEG allocate the output itself, which is why it is
    // released with tjFree after the copy below.
    unsigned char *out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, reinterpret_cast<const unsigned char *>(px.constData()), width, width * 4,
                               height, TJPF_BGRA, &out, &size, subsampling, quality,
                               progressive ? TJFLAG_PROGRESSIVE : 0);
    // A failed compression yields an empty array, not an exception.
    QByteArray result = rc == 0 ? QByteArray(reinterpret_cast<const char *>(out), qsizetype(size)) : QByteArray();
    tjFree(out);
    tjDestroy(tj);
    return result;
}

QList<QByteArray> StreamKit::h264AccessUnits(int width, int height, int count, int gop)
{
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        throw std::runtime_error("libx264 missing");
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = {1, 15};
    ctx->framerate = {15, 1};
    ctx->gop_size = gop;
    // Without B-frames, packets come out in the order the pictures went in.
    ctx->max_b_frames = 0;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0)
        throw std::runtime_error("libx264 open failed");
    AVFrame *frame = av_frame_alloc();
    frame->format = ctx->pix_fmt;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    AVPacket *pkt = av_packet_alloc();
    QList<QByteArray> units;
    // Takes every packet that is ready and stops when the encoder wants more input or has ended.
    // The bytes are copied before the packet is unreferenced, as its data may not outlive that.
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            units.append(QByteArray(reinterpret_cast<const char *>(pkt->data), pkt->size));
            av_packet_unref(pkt);
        }
    };
    for (int i = 0; i < count; ++i) {
        // The encoder may still hold a reference to the last picture's buffer, so it must be
        // writable before it is redrawn.
        av_frame_make_writable(frame);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = uint8_t((x + y + i * 8) & 0xFF);
        // The chroma planes are half size in both directions, and rows are stepped by linesize
        // because they can be padded. Picture 2 gets 136 in the first plane and 120 in the second.
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < height / 2; ++y)
                for (int x = 0; x < width / 2; ++x)
                    frame->data[p][y * frame->linesize[p] + x] = uint8_t(128 + (p == 1 ? i : -i) * 4);
        frame->pts = i;
        avcodec_send_frame(ctx, frame);
        drain();
    }
    // A null frame starts the flush; the drain after it collects what the encoder still held back.
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return units;
}

// The length is four bytes, most significant first, and does not count itself: "abc" becomes 00 00
// 00 03 61 62 63.
QByteArray StreamKit::record(const QByteArray &payload)
{
    const auto n = uint32_t(payload.size());
    QByteArray r;
    r.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return r + payload;
}

QByteArray StreamKit::records(const QList<QByteArray> &payloads)
{
    QByteArray all;
    for (const QByteArray &p : payloads)
        all += record(p);
    return all;
}

// The boundary must match the one announced by answerMjpeg. Content-Length covers the JPEG alone,
// not the line break that closes the part.
QByteArray StreamKit::mjpegPart(const QByteArray &jpeg)
{
    return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size())
        + "\r\n\r\n" + jpeg + "\r\n";
}

LoopbackServer::LoopbackServer(Script s) : script(std::move(s))
{
    // Port 0 lets the system pick a free port, so url() has to be asked for the address.
    server.listen(QHostAddress(QHostAddress::LocalHost), 0);
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            // A request head can arrive in several pieces, so each connection keeps its own buffer
            // across readyRead signals.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                if (buffer->endsWith("\r\n\r\n!"))
                    return; // already answered; ignore further bytes
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                Request request;
                request.head = buffer->left(end);
                request.target = QString::fromLatin1(request.head.split(' ').value(1));
                buffer->truncate(end + 4);
                // The mark after the blank line is what the check at the top looks for, so the
                // script runs once per connection.
                buffer->append('!');
                // Recorded before the script runs, so a script already finds its own request in
                // the list.
                seen.append(request);
                script(request, socket);
            });
        }
    });
}

QString LoopbackServer::url(const QString &pathAndQuery) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery);
}

QStringList LoopbackServer::targets() const
{
    QStringList t;
    for (const Request &r : seen)
        t << r.target;
    return t;
}

QList<LoopbackServer::Request> LoopbackServer::requests() const { return seen; }

// No body length is announced: the body lasts until the connection closes, so a script can go on
// writing.
void LoopbackServer::head(QTcpSocket *socket, const QByteArray &status, const QByteArray &contentType)
{
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + contentType
                  + "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n");
}

// False means the request was refused and the socket is closing, so the caller should write
// nothing more.
bool LoopbackServer::answerMjpeg(const Request &request, QTcpSocket *socket)
{
    if (request.target == "/h264") {
        head(socket, "404 Not Found", "text/plain");
        socket->disconnectFromHost();
        return false;
    }
    head(socket, "200 OK", "multipart/x-mixed-replace; boundary=frame");
    return true;
}

namespace {
// Messages can be logged from any thread, so the list is only touched under this lock.
std::mutex captureLock;
QStringList captured;
} // namespace

LogCapture::LogCapture()
{
    QLoggingCategory::setFilterRules(QStringLiteral("kestrel.*=true\nqt.network.*=true"));
    previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    std::lock_guard guard(captureLock);
    captured.clear();
}

void LogCapture::handler(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    std::lock_guard guard(captureLock);
    captured << msg;
}

QStringList LogCapture::lines() const
{
    std::lock_guard guard(captureLock);
    return captured;
}
