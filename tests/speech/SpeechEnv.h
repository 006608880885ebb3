#pragma once
#include "fakes/TestEnv.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>

// A real MP3 of a tone, made by FFmpeg's encoder.
inline QByteArray makeMp3(const QString &dir, double seconds, int freq = 440)
{
    const QString path = dir + QString("/tone-%1-%2.mp3").arg(freq).arg(seconds);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            QString("sine=frequency=%1:sample_rate=44100:duration=%2").arg(freq).arg(seconds), "-ac",
                            "1", "-c:a", "libmp3lame", "-b:a", "128k", path});
    // Empty data stands for any failure: ffmpeg not there, not done within 30 s or ending with an
    // error. Callers have to check for it.
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The cloud voice's stand-in on a loopback port: answers each POST with the
// status and body set, or never when hanging; keeps what it was sent.
class CloudVoiceServer
{
public:
    struct Request
    {
        QString target;
        QMap<QByteArray, QByteArray> headers;
        QByteArray body;
    };

    CloudVoiceServer()
    {
        // Port 0 lets the system pick a free port, which base() then reports.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One newConnection signal may stand for several waiting connections, so all are
            // taken.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                // A request can arrive in pieces, so each socket gathers its bytes in a buffer
                // that its own handler keeps alive.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    buffer->append(s->readAll());
                    serve(s, *buffer);
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return QString("http://127.0.0.1:%1").arg(server.serverPort()); }

    int status = 200;
    QByteArray body;
    bool hang = false;
    std::vector<Request> requests;

private:
    // Called with everything received so far at each arrival, and does nothing until the request
    // is whole. With the headers ending at 200 and a Content-Length of 50, it waits for 254 bytes,
    // the 4 being the blank line's.
    void serve(QTcpSocket *s, const QByteArray &buffer)
    {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request r;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        r.target = QString::fromUtf8(lines.value(0).split(' ').value(1));
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes. Names are stored in lower case, so look them up that way.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // Without a Content-Length this is 0 and the request counts as whole once its headers are
        // in.
        const qsizetype length = r.headers.value("content-length").toLongLong();
        if (buffer.size() < end + 4 + length)
            return;
        r.body = buffer.mid(end + 4, length);
        // Recorded before the hang check, so a test can wait for the request to arrive even when
        // no answer follows.
        requests.push_back(r);
        if (hang)
            return;
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: audio/mpeg\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        s->write(reply);
        s->disconnectFromHost();
    }

    QTcpServer server;
};

// Writes an executable `edge-tts` stand-in into dir: it notes its arguments
// in args.txt, then runs body (sh) with $out set to the --write-media path.
inline QString writeEdgeTts(const QString &dir, const QString &body)
{
    QDir().mkpath(dir);
    const QString path = dir + "/edge-tts";
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Both values go in through one arg() call, so a "%1" inside dir or body is left as it is.
    f.write(QString("#!/bin/sh\n"
                    "printf '%s\\n' \"$@\" > '%1/args.txt'\n"
                    "out=''\n"
                    "while [ $# -gt 0 ]; do case \"$1\" in --write-media) out=\"$2\"; shift;; esac; shift; done\n"
                    "%2\n")
                .arg(dir, body)
                .toUtf8());
    // The script must be completely written and closed before anything tries to run it.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}
