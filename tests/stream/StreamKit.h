#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <mutex>

// Test material made here, never read from elsewhere: JPEGs from
// libturbojpeg (damaged and hostile ones: HostileJpeg), H.264 access units
// from libx264 through libavcodec.
namespace StreamKit {
// A BGRA test picture whose content depends on seed.
QByteArray pattern(int width, int height, int seed);
QByteArray jpeg(int width, int height, int seed, int quality = 80);
// The same with a chroma subsampling (a TJSAMP_* value), progressive when asked.
QByteArray jpeg(int width, int height, int seed, int quality, int subsampling, bool progressive);
// Annex-B access units of `count` frames (in-band SPS/PPS on every IDR).
QList<QByteArray> h264AccessUnits(int width, int height, int count, int gop = 5);
// The /h264 body framing: 4-byte big-endian length, then the payload.
QByteArray record(const QByteArray &payload);
QByteArray records(const QList<QByteArray> &payloads);
// One multipart MJPEG part.
QByteArray mjpegPart(const QByteArray &jpeg);
} // namespace StreamKit

// A loopback HTTP/1.1 peer: logs each request's path and query and hands
// the socket to a script that answers it. Lives on the test's thread.
class LoopbackServer final : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QString target; // path and query, as sent
        QByteArray head;
    };
    using Script = std::function<void(const Request &request, QTcpSocket *socket)>;

    explicit LoopbackServer(Script script);
    quint16 port() const { return server.serverPort(); }
    QString url(const QString &pathAndQuery) const;
    QStringList targets() const;
    QList<Request> requests() const;
    int count() const { return int(targets().size()); }
    void setScript(Script s) { script = std::move(s); }

    // Writes a response head.
    static void head(QTcpSocket *socket, const QByteArray &status, const QByteArray &contentType);
    // A camera without H.264: /h264 gets a 404 (false), any other path the
    // head of an MJPEG stream (true), left open for the caller's pictures.
    static bool answerMjpeg(const Request &request, QTcpSocket *socket);

private:
    QTcpServer server;
    Script script;
    QList<Request> seen;
};

// Collects Qt log output of every thread while it exists.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg);
    QtMessageHandler previous;
};
