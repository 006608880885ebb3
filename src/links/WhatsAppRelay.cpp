/*
 * Decides which activity lines are worth a phone message and posts those to the router. boot loads
 * the address, secrets and number and turns the relay on; alert then puts a line through the
 * phrase filter, the repeat check, the overall gap and the per-source gap, in that order. Only a
 * line that passes them all updates the remembered times, which the next calls are judged by.
 * Sending is fire and forget, so no failure comes back to alert.
 */
#include "links/WhatsAppRelay.h"
#include "core/DeviceManager.h"
#include "links/UrlPath.h"
#include "missions/MissionStore.h"
#include "platform/Clock.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include "platform/SmallFile.h"
#include "platform/SystemProxy.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {
constexpr int requestTimeoutMs = 10'000;

// Both the phrases and the text must go through this. Devanagari letters with a dot below, as in
// "ऑफ़", can be stored as one code point or two, and a plain contains would miss the other form.
QString nfc(const QString &s) { return s.normalized(QString::NormalizationForm_C); }

QStringList nfcAll(std::initializer_list<const char16_t *> phrases)
{
    QStringList out;
    for (const char16_t *p : phrases)
        out.append(nfc(QString::fromUtf16(p)));
    return out;
}

// "network camera linked" rather than "network camera": an unnamed network
// feed is called "NETWORK CAMERA", and its person alerts must still go.
const QStringList &noisePhrases()
{
    // Phrases are written in lower case because passesPhrases lowers the text before comparing.
    // The list is built once, on first use.
    static const QStringList list = nfcAll({u"movement started", u"movement on the", u"settled after", u"recording the",
                                            u"recording started", u"night vision", u"view went dark", u"view brightened",
                                            u"no one is visible", u"camera connected", u"network camera linked",
                                            u"stopped watching", u"हलचल", u"recording सेव", u"night vision ऑन",
                                            u"night vision ऑफ़"});
    return list;
}

const QStringList &importantPhrases()
{
    static const QStringList list = nfcAll({u"entered the frame", u"lingering", u"loud sound", u"loud noise",
                                            u"someone's been", u"sensitive content", u"nsfw", u"signal lost",
                                            u"camera disconnected", u"mission match", u"frame में आया", u"काफ़ी देर",
                                            u"तेज़ आवाज़"});
    return list;
}

bool containsAny(const QString &text, const QStringList &phrases)
{
    // Each text contains the empty string, so without the first test one blank mission keyword
    // would let every line through.
    return std::any_of(phrases.cbegin(), phrases.cend(), [&](const QString &p) { return !p.isEmpty() && text.contains(p); });
}

// Drops signs, blanks and punctuation but keeps the order: "+12 34-56" becomes "123456". Going by
// code points keeps digits outside the basic plane whole.
QString numericOnly(const QString &s)
{
    QString out;
    for (const char32_t c : s.toUcs4()) {
        if (QChar::isDigit(c) || QChar::category(c) == QChar::Number_Letter || QChar::category(c) == QChar::Number_Other)
            out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

struct Settings
{
    QUrl router;
    QString secret, key, to;
};

std::optional<Settings> readSettings(const QString &path)
{
    const std::optional<QByteArray> bytes = readSmallFile(path);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
    if (!doc.isObject() || doc.object().isEmpty())
        return std::nullopt;
    const QJsonObject obj = doc.object();
    // A number written without quotes in the file is refused here; toString would turn it into an
    // empty string.
    for (const char *name : {"router_url", "send_secret", "project_key", "to"})
        if (!obj.value(name).isString())
            return std::nullopt;
    Settings s{QUrl(obj.value("router_url").toString(), QUrl::StrictMode), obj.value("send_secret").toString(),
               obj.value("project_key").toString(), obj.value("to").toString()};
    if (!s.router.isValid() || s.router.isEmpty() || s.secret.isEmpty() || s.key.isEmpty() || s.to.isEmpty())
        return std::nullopt;
    // A number with no digit at all ("+") would send every alert to nobody.
    s.to = numericOnly(s.to);
    if (s.to.isEmpty())
        return std::nullopt;
    return s;
}
} // namespace

WhatsAppRelay::WhatsAppRelay(const Platform &platform, QObject *parent)
    : QObject(parent), platform(platform), http(new QNetworkAccessManager(this))
{
}

WhatsAppRelay::~WhatsAppRelay() = default;

void WhatsAppRelay::setEnabled(bool value)
{
    if (on != value) {
        on = value;
        emit enabledChanged();
    }
}

void WhatsAppRelay::setStatus(const QString &value)
{
    if (statusText != value) {
        statusText = value;
        emit statusChanged();
    }
}

void WhatsAppRelay::boot()
{
    const auto settings = readSettings(platform.places->configFile(QStringLiteral("whatsapp.json")));
    if (!settings) {
        // Turning the switch off is enough to silence alert, even if an earlier boot left an
        // address behind.
        setEnabled(false);
        setStatus(QStringLiteral("OFF"));
        return;
    }
    sendURL = appendPath(settings->router, QStringLiteral("api/send"));
    sendSecret = settings->secret;
    projectKey = settings->key;
    to = settings->to;
    setEnabled(true);
    setStatus(QStringLiteral("WHATSAPP → ") + to);
    if (!manager)
        return;
    manager->post(QStringLiteral("WHATSAPP ALERTS ON → %1 — IMPORTANT EVENTS PING YOUR PHONE").arg(to),
                  LogEntry::Level::warn);
    if (sendsInClear(*sendURL))
        manager->post(QStringLiteral("WHATSAPP ROUTER SECRET TRAVELS UNENCRYPTED — %1 IS PLAIN HTTP").arg(sendURL->host()),
                      LogEntry::Level::warn);
}

// Noise is tested first and wins, even over AI lines and important phrases: "recording started
// after a loud noise" is held back. Lines that are neither noise nor important pass only on a
// keyword of the active mission.
bool WhatsAppRelay::passesPhrases(const QString &text, bool isAI) const
{
    const QString lower = nfc(text.toLower());
    if (containsAny(lower, noisePhrases()))
        return false;
    if (isAI || containsAny(lower, importantPhrases()))
        return true;
    if (!manager || !manager->mission())
        return false;
    QStringList keywords;
    for (const QString &k : manager->mission()->alertKeywords())
        keywords.append(nfc(k));
    return containsAny(lower, keywords);
}

void WhatsAppRelay::alert(const QString &text, const std::optional<QString> &source, bool isAI)
{
    emit offered(text, source, isAI);
    if (!on || !sendURL || !passesPhrases(text, isAI))
        return;
    const qint64 now = platform.clock->steadyMs();
    // A stored 0 means never sent. The comparison is strict, so a gap of 20 ends at exactly 20000
    // ms. If the gate camera sends at 100 s, another source is held at 115 s and may send at 125
    // s; new text from the gate waits until 220 s and the same text until 700 s.
    const auto within = [&](qint64 then, double window) { return then != 0 && now - then < qint64(window * 1000); };
    const QString key = normalize(text);
    if (auto it = lastBody.constFind(key); it != lastBody.cend() && within(*it, dedupWindow))
        return;
    if (within(lastSentAny, globalGap))
        return;
    // Lines without a source share one key, and so one gap.
    const QString sourceKey = source.value_or(QStringLiteral("event"));
    if (auto it = lastSent.constFind(sourceKey); it != lastSent.cend() && within(*it, perSourceGap))
        return;
    // Entries that can no longer hold anything back are dropped at each send, which keeps both
    // tables from growing without end.
    lastBody.removeIf([&](const auto &entry) { return !within(entry.value(), dedupWindow); });
    lastSent.removeIf([&](const auto &entry) { return !within(entry.value(), perSourceGap); });
    // Recorded before the post and only for lines that go out. A held line therefore doesn't
    // lengthen the gaps, while a failed post still counts as sent.
    lastBody.insert(key, now);
    lastSent.insert(sourceKey, now);
    lastSentAny = now;
    emit sending(text);

    QString message = QStringLiteral("🛰️ Kestrel alert");
    if (source)
        message += QStringLiteral(" (") + *source + ')';
    message += QStringLiteral(": ") + text;
    QNetworkRequest request(*sendURL);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("X-Router-Secret", sendSecret.toUtf8());
    request.setRawHeader("X-Project-Key", projectKey.toUtf8());
    request.setTransferTimeout(requestTimeoutMs);
    // The secrets go to the configured router only: a redirect is not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QByteArray body = QJsonDocument(QJsonObject{{"to", to}, {"text", message}}).toJson(QJsonDocument::Compact);
    // The answer is not read; the reply only has to be freed.
    SystemProxy::whenReady(*sendURL, this, [this, request, body] {
        QNetworkReply *reply = http->post(request, body);
        connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    });
}

// Lines that differ only in digits, punctuation or tail share a key. "Movement at gate 2 —
// snapshot saved" is cut at " snapshot", the dash and the 2 become blanks, and "movement at gate"
// remains.
QString WhatsAppRelay::normalize(const QString &text)
{
    QString s = text.toLower();
    for (const QString &marker : {QStringLiteral(" snapshot"), QStringLiteral(" — "), QStringLiteral("। snapshot")}) {
        const qsizetype at = s.indexOf(marker);
        if (at >= 0)
            s.truncate(at);
    }
    s = nfc(s);
    QString kept;
    for (const char32_t c : s.toUcs4()) {
        // Marks are kept because Devanagari vowel signs are marks, not letters; without them Hindi
        // words would break apart.
        if (QChar::isLetter(c) || QChar::isMark(c))
            kept.append(QString::fromUcs4(&c, 1));
        else
            kept.append(' ');
    }
    return kept.split(' ', Qt::SkipEmptyParts).join(' ');
}
