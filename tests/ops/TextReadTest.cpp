#include "loop/LoopEnv.h"
#include "ops/OpsEngine.h"
#include "ops/TextReader.h"
#include <QDir>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QSignalSpy>
#include <pthread.h>
#include <thread>

namespace {
// Signs as a camera might see them: dark words on a light wall.
QImage sign(const QStringList &lines, int width = 1024, int height = 576)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(235, 232, 225));
    QPainter p(&image);
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(72);
    p.setFont(font);
    p.setPen(QColor(20, 20, 20));
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QRect(60, 60 + i * 200, width - 120, 140), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    return image;
}
} // namespace

class TextRead : public LoopEnv
{
protected:
    OpsEngine *ops() { return manager->ops(); }
    bool idle() { return waitUntil([&] { return !ops()->textReadRunning(); }, 120000); }
};

TEST_F(TextRead, TesseractReadsSigns)
{
    const QStringList lines = TextReader::readLines(sign({"EXIT", "NO PARKING"}));
    EXPECT_EQ(lines, QStringList({"EXIT", "NO PARKING"}));
    EXPECT_TRUE(TextReader::readLines(sign({})).isEmpty()) << "a bare wall has no text";
    EXPECT_TRUE(TextReader::readLines(QImage()).isEmpty());
}

// Tesseract's OpenMP teams spin at their barriers on a busy machine, so a
// read keeps to the thread it runs on. Team threads start from the reading
// thread and carry its name; they stay parked for the next read.
TEST(TextReadThreads, AReadStartsNoThreads)
{
    const auto namedProbe = [] {
        QStringList out;
        for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm("/proc/self/task/" + task + "/comm");
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "ocr-probe")
                out << task;
        }
        return out;
    };
    QStringList lines, threads;
    std::thread reader([&] {
        pthread_setname_np(pthread_self(), "ocr-probe");
        lines = TextReader::readLines(sign({"EXIT", "NO PARKING"}));
        threads = namedProbe();
    });
    reader.join();
    EXPECT_EQ(lines, QStringList({"EXIT", "NO PARKING"}));
    EXPECT_EQ(threads.size(), 1) << "threads started by the read: " << threads.size() - 1;
}

TEST_F(TextRead, LineFilter)
{
    struct Row
    {
        QStringList read;
        QStringList kept;
    };
    const Row rows[] = {
        {{"EXIT", "a", "  ab  ", "NO PARKING"}, {"EXIT", "NO PARKING"}},
        {{"\tabc\t", "ab\n"}, {"\tabc\t", "ab\n"}}, // kept as read; a line break is not trimmed
        {{"नमस्ते"}, {"नमस्ते"}},                     // three letters, six code units
        {{"कि"}, {}},                                // one letter with its sign
    };
    for (const Row &r : rows)
        EXPECT_EQ(OpsEngine::keptTextLines(r.read), r.kept) << r.read.join('|').toStdString();
}

TEST_F(TextRead, ReadsAreSpacedAndPublished)
{
    ops()->manager = manager.get();
    const QImage frame = sign({"EXIT", "NO PARKING"});
    ops()->scanText(frame);
    EXPECT_FALSE(ops()->textReadRunning()) << "off by default";

    ops()->setOcrEnabled(true);
    QSignalSpy changed(ops(), &OpsEngine::detectedTextChanged);
    struct Row
    {
        double at;
        bool reads;
    };
    double now = 0;
    for (const Row r : {Row{0, true}, Row{2, false}, Row{4, true}, Row{6, false}}) {
        clock.advance(r.at - now);
        now = r.at;
        ops()->scanText(frame);
        EXPECT_EQ(ops()->textReadRunning(), r.reads) << "at " << r.at << " s";
        ASSERT_TRUE(idle());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(ops()->detectedText(), QStringList({"EXIT", "NO PARKING"}));
    EXPECT_EQ(changed.size(), 1) << "the same text twice is published once";
    int posts = 0;
    for (const LogEntry &e : manager->log())
        posts += e.text == "TEXT READ — EXIT · NO PARKING";
    EXPECT_EQ(posts, 1);

    // A frame without text leaves the last text in place.
    clock.advance(4);
    ops()->scanText(sign({}));
    ASSERT_TRUE(idle());
    QCoreApplication::processEvents();
    EXPECT_EQ(ops()->detectedText(), QStringList({"EXIT", "NO PARKING"}));
}

TEST_F(TextRead, ASecondReadWhileOneRunsIsRefused)
{
    ops()->setOcrEnabled(true);
    ops()->scanText(sign({"EXIT"}, 1920, 1080));
    ASSERT_TRUE(ops()->textReadRunning());
    clock.advance(4);
    ops()->scanText(sign({"STOP"}));
    ASSERT_TRUE(idle());
    QCoreApplication::processEvents();
    EXPECT_EQ(ops()->detectedText(), QStringList({"EXIT"})) << "the second frame was never read";
    // The refused request did not count for the spacing: a read goes through now.
    ops()->scanText(sign({"STOP"}));
    EXPECT_TRUE(ops()->textReadRunning());
    ASSERT_TRUE(idle());
    QCoreApplication::processEvents();
    EXPECT_EQ(ops()->detectedText(), QStringList({"STOP"}));
}
