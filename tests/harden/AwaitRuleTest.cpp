/*
 * Reads the sources under src and app as text and fails for each co_await whose operand is more
 * than a plain name. Comments and literals are blanked first, a pattern is matched on what
 * remains, and each match is turned into a line number. One test tries this on short samples, the
 * other on the real tree.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

// GCC 12 destroys a temporary inside a co_await expression twice (heap
// corruption), so every awaited value is named first. This reads the
// sources and finds any co_await on a call result or any other temporary.
namespace {

// The source with comments and string and character literals blanked out,
// lines kept, so only code is matched.
QString codeOnly(const QString &text)
{
    // Characters are replaced one for one, never removed, so an offset in the result is the same
    // offset in the source.
    QString out = text;
    enum { code, line, block, string, character } state = code;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        const QChar next = i + 1 < out.size() ? out[i + 1] : QChar();
        switch (state) {
        case code:
            // In 1'000 the quote follows a digit and stays code; taken for an opening quote, it
            // would blank the code after it and hide any co_await there.
            if (c == '/' && next == '/')
                state = line;
            else if (c == '/' && next == '*')
                state = block;
            else if (c == '"')
                state = string;
            else if (c == '\'' && !(i > 0 && out[i - 1].isLetterOrNumber())) // not a digit separator
                state = character;
            break;
        case line:
            if (c == '\n')
                state = code;
            else
                out[i] = ' ';
            break;
        case block:
            // Both closing characters are consumed together, or the slash could be read as the
            // start of another comment.
            if (c == '*' && next == '/') {
                out[i] = out[i + 1] = ' ';
                ++i;
                state = code;
            } else if (c != '\n') {
                out[i] = ' ';
            }
            break;
        case string:
        case character:
            if (c == '\\') {
                out[i] = ' ';
                if (i + 1 < out.size())
                    out[++i] = ' ';
            } else if (c == (state == string ? '"' : '\'')) {
                state = code;
            } else {
                out[i] = ' ';
            }
            break;
        }
    }
    return out;
}

// Line numbers of every co_await whose operand is not a plain name.
QList<int> awaitedTemporaries(const QString &text)
{
    // The lookahead passes an optional star and one identifier, if a semicolon or closing
    // parenthesis follows. So "co_await pending)" passes, while "co_await flush()" is flagged for
    // the parenthesis that opens after the name. White space may include line breaks.
    static const QRegularExpression awaited(QStringLiteral(R"(\bco_await\b(?!\s*\*?\s*[A-Za-z_]\w*\s*[;)]))"));
    const QString code = codeOnly(text);
    QList<int> lines;
    for (auto it = awaited.globalMatch(code); it.hasNext();) {
        const auto m = it.next();
        lines << int(code.left(m.capturedStart()).count('\n')) + 1;
    }
    return lines;
}

} // namespace

TEST(AwaitRule, TheCheckFindsTemporariesAndPassesNames)
{
    struct Row
    {
        const char *code;
        bool flagged;
    };
    const Row rows[] = {
        {"co_await task;", false},
        {"const int n = co_await counting;", false},
        {"if (!(co_await asked))", false},
        {"auto v = (co_await pending).value();", false},
        {"co_await *reply;", false},
        {"co_await\n    nap;", false},
        {"// co_await flush();", false},
        {"/* co_await flush(); */", false},
        {"say(\"co_await flush()\");", false},
        {"co_await flush();", true},
        {"QNetworkReply *r = co_await http->post(request, body);", true},
        {"co_await platform.delay->sleep(5, this);", true},
        {"co_await Awaiter{this, seconds, context};", true},
        {"co_await sweep.sweep(*prefix);", true},
        {"co_await\n  browse(type);", true},
        {"co_await std::move(task);", true},
    };
    for (const Row &r : rows)
        EXPECT_EQ(!awaitedTemporaries(QString::fromUtf8(r.code)).isEmpty(), r.flagged) << r.code;
    EXPECT_EQ(awaitedTemporaries("int a = 1'000;\nco_await x;\nco_await f();\n"), QList<int>{3});
}

TEST(AwaitRule, NoSourceAwaitsATemporary)
{
    const QDir root(QStringLiteral(KESTREL_ASSETS "/.."));
    int files = 0;
    for (const char *folder : {"src", "app"}) {
        QDirIterator it(root.filePath(QString::fromLatin1(folder)), {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            // These failures don't end the test, so one run lists every place.
            for (int line : awaitedTemporaries(QString::fromUtf8(f.readAll())))
                ADD_FAILURE() << root.relativeFilePath(path).toStdString() << ":" << line
                              << ": name the awaited value before co_await";
        }
    }
    // An empty scan would find no fault and pass, so a minimum count shows that the folders were
    // really read.
    EXPECT_GT(files, 100) << "the sources were found";
}
