#pragma once
#include <QImage>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QThreadPool;

// Reads the lines of text in a frame with Tesseract: one engine, kept on one
// worker thread, one read at a time.
class TextReader final
{
public:
    TextReader();
    ~TextReader();

    // Starts a read; done receives the lines, top to bottom, on context's
    // thread (dropped when context is gone). False, and nothing started, while
    // a read is still running.
    bool read(const QImage &frame, QObject *context, std::function<void(QStringList)> done);
    bool busy() const { return running.load(); }

    // The read itself, on the calling thread, with a fresh engine each time.
    static QStringList readLines(const QImage &frame);
    // A read with this reader's engine on the calling thread; never while
    // read() has one running.
    QStringList readNow(const QImage &frame);
    // Keeps Tesseract's parallel work on the calling thread; every read does it.
    static void oneOpenMpThread();

private:
    struct Engine;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<QThreadPool> worker;
    std::atomic<bool> running{false};
};
