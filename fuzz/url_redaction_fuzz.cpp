// Log redaction of typed addresses on arbitrary text: whatever surrounds it,
// a user name and password written between "://" and an '@' never comes out.
// The input is cut into a front, the secret and a tail, and the text
// front + "://" + secret + "@" + tail is redacted; the result must be that
// text with one span taken out, and the span must cover the whole secret.
#include "Check.h"
#include "feeds/UrlText.h"
#include <QString>
#include <cstdint>
#include <cstdlib>

namespace {
// Latin-1 keeps every byte one character, so the cut points stay where the
// bytes said; a second reading as UTF-8 brings in the rest of Unicode.
QString textOf(const uint8_t *data, size_t size, bool utf8)
{
    const auto *chars = reinterpret_cast<const char *>(data);
    return utf8 ? QString::fromUtf8(chars, qsizetype(size)) : QString::fromLatin1(chars, qsizetype(size));
}

void probe(const QString &front, const QString &secret, const QString &tail)
{
    const QString text = front + QStringLiteral("://") + secret + QLatin1Char('@') + tail;
    const QString out = redactedURL(text);
    const qsizetype secretStart = front.size() + 3;
    const qsizetype secretEnd = secretStart + secret.size();
    const qsizetype removed = text.size() - out.size();
    check(removed >= secret.size());

    qsizetype same = 0; // leading characters kept as they were
    while (same < out.size() && same < secretStart && out[same] == text[same])
        ++same;
    qsizetype sameTail = 0; // trailing characters kept as they were
    while (sameTail < out.size() && out[out.size() - 1 - sameTail] == text[text.size() - 1 - sameTail])
        ++sameTail;
    // One cut at `same`, of `removed` characters, explains the whole result.
    check(same + sameTail >= out.size());
    check(same <= secretStart && same + removed >= secretEnd);

    // Text without an '@' is left as it was.
    const QString plain = front + tail;
    if (!plain.contains(QLatin1Char('@')))
        check(redactedURL(plain) == plain);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t rest = size - 2;
    const size_t frontSize = rest == 0 ? 0 : data[0] % (rest + 1);
    const size_t secretSize = rest - frontSize == 0 ? 0 : data[1] % (rest - frontSize + 1);
    const uint8_t *front = data + 2;
    const uint8_t *secret = front + frontSize;
    const uint8_t *tail = secret + secretSize;
    const size_t tailSize = rest - frontSize - secretSize;
    for (bool utf8 : {false, true})
        probe(textOf(front, frontSize, utf8), textOf(secret, secretSize, utf8), textOf(tail, tailSize, utf8));
    return 0;
}
