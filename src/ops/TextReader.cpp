#include "ops/TextReader.h"
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <dlfcn.h>
#include <string>
#include <vector>

struct TextReader::Engine
{
    tesseract::TessBaseAPI api;
    bool ready = false;
    bool failed = false;

    bool start()
    {
        if (ready || failed)
            return ready;
        // Signs and labels are not prose: no dictionaries to bend them into words.
        const std::vector<std::string> vars{"load_system_dawg", "load_freq_dawg"};
        const std::vector<std::string> values{"F", "F"};
        ready = api.Init(nullptr, "eng", tesseract::OEM_DEFAULT, nullptr, 0, &vars, &values, false) == 0;
        failed = !ready;
        if (ready)
            api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
        return ready;
    }

    QStringList read(const QImage &frame)
    {
        QStringList lines;
        if (frame.isNull() || !start())
            return lines;
        TextReader::oneOpenMpThread();
        const QImage gray = frame.convertToFormat(QImage::Format_Grayscale8);
        api.SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
        if (api.Recognize(nullptr) != 0) {
            api.Clear();
            return lines;
        }
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (it) {
            do {
                const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!text)
                    continue;
                QString line = QString::fromUtf8(text.get());
                while (line.endsWith('\n'))
                    line.chop(1);
                if (!line.isEmpty())
                    lines << line;
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
        api.Clear();
        return lines;
    }
};

TextReader::TextReader() : engine(std::make_unique<Engine>()), worker(std::make_unique<QThreadPool>())
{
    worker->setMaxThreadCount(1);
    worker->setExpiryTimeout(-1);
}

TextReader::~TextReader()
{
    worker->clear();
    worker->waitForDone();
}

bool TextReader::read(const QImage &frame, QObject *context, std::function<void(QStringList)> done)
{
    bool idle = false;
    if (!running.compare_exchange_strong(idle, true))
        return false;
    const QPointer<QObject> target(context);
    worker->start([this, frame, target, done = std::move(done)] {
        QStringList lines = engine->read(frame);
        running = false;
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target.data(),
            [target, done, lines = std::move(lines)] {
                if (target)
                    done(lines);
            },
            Qt::QueuedConnection);
    });
    return true;
}

QStringList TextReader::readLines(const QImage &frame)
{
    Engine e;
    return e.read(frame);
}

QStringList TextReader::readNow(const QImage &frame) { return engine->read(frame); }

// Tesseract's OpenMP teams busy-wait at their barriers: on a loaded machine
// one read took seconds instead of a fifth of one. OMP_THREAD_LIMIT cannot be
// set from main, the runtime reads it when it loads, before main. So the
// thread that reads sets its own limits: dynamic adjustment on and one thread
// allowed make every team Tesseract asks for, even with an explicit size, a
// team of one. The runtime is the one Tesseract loaded, if any.
void TextReader::oneOpenMpThread()
{
    using SetInt = void (*)(int);
    static const auto setDynamic = reinterpret_cast<SetInt>(dlsym(RTLD_DEFAULT, "omp_set_dynamic"));
    static const auto setThreads = reinterpret_cast<SetInt>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    if (setDynamic && setThreads) {
        setDynamic(1);
        setThreads(1);
    }
}
