#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QString sourceRoot()
{
    return QDir(QStringLiteral(KESTREL_TEST_DATA "/../..")).canonicalPath();
}

QString read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A README section: from its "## " heading to the next one.
QString section(const QString &text, const QString &heading)
{
    const qsizetype start = text.indexOf(QStringLiteral("## ") + heading);
    if (start < 0)
        return {};
    const qsizetype end = text.indexOf(QStringLiteral("\n## "), start + 3);
    return text.mid(start, end < 0 ? -1 : end - start);
}

// What the console does not do is said in words a Linux user knows, not in
// another platform's product names.
TEST(Wording, ReadmeSaysWhatIsMissingInLinuxTerms)
{
    const QString missing = section(read(sourceRoot() + QStringLiteral("/README.md")),
                                    QStringLiteral("What it does not do on Linux"));
    ASSERT_FALSE(missing.isEmpty());
    const QRegularExpression foreign(QStringLiteral(R"(Center Stage|Desk View|Continuity|\bMac\b|macOS|Finder)"));
    const QRegularExpressionMatch found = foreign.match(missing);
    EXPECT_FALSE(found.hasMatch()) << found.captured().toStdString();
}

// The withdrawn placeholder word names nothing in the program, commands included.
TEST(Wording, NoPlaceholderWordInTheProgram)
{
    const QString word = QStringLiteral("Zave") + QStringLiteral("varu");
    QStringList hits;
    for (const QString &dir : {QStringLiteral("/src"), QStringLiteral("/app")}) {
        QDirIterator it(sourceRoot() + dir, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (read(path).contains(word, Qt::CaseInsensitive))
                hits << QDir(sourceRoot()).relativeFilePath(path);
        }
    }
    EXPECT_TRUE(hits.isEmpty()) << hits.join(QLatin1Char(' ')).toStdString();
}

} // namespace
