// Whatever a model sends back, the reader yields a usable read: a count in
// 0...12, upper-case tags, and never a crash on broken JSON or odd text.
#include "Check.h"
#include "intel/AnalystReply.h"
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const AnalystReply::Read r = AnalystReply::read(text);
    check(r.countDelta >= 0 && r.countDelta <= 12);
    for (const QString &tag : r.tags)
        check(tag == tag.toUpper());
    if (r.json)
        check(r.priority.has_value());
    else
        check(r.tags.isEmpty() && !r.match && r.countDelta == 0);
    const QString line = AnalystReply::diskText(QStringLiteral("CAM-01"), r);
    check(line.startsWith(QStringLiteral("[CAM-01] P")));
    for (const char *key : {"observation", "delta", "priority", "count_delta", "tags"}) {
        const std::optional<QString> value = AnalystReply::field(QLatin1String(key), text);
        if (value)
            check(!value->contains(u'\n') && !value->contains(u'"') && !value->contains(u'}'));
    }
    AnalystReply::looksFlagged(text);
    AnalystReply::noChange(r.delta);
    const bool hasWord = !text.split(u' ', Qt::SkipEmptyParts).isEmpty();
    check(AnalystReply::similar(text, text) == hasWord);
    return 0;
}
