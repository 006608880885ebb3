/*
 * Runs the uplink through its whole cycle: lines are queued, a flush posts them as one batch, and
 * the server's answer decides the status and what is reported. The fixture scripts the server
 * through a list of statuses and a hook that runs while a request is out. A test calls uplinkOn()
 * first, since it builds the manager that flush() and narrate() use. Each flush() then moves the
 * timer on by one period and waits until the answer has been handled, so the checks after it see
 * the final state.
 */
#include "companion/LoopbackHttp.h"
#include "links/Uplink.h"
#include "loop/LoopEnv.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <algorithm>

// The uplink against an event server of the operator's own, on loopback.
class UplinkSending : public LoopEnv
{
protected:
    Uplink &uplinkOn(const QString &path = "/ev/")
    {
        // Each request takes the next status from the front of the list, and an empty list means
        // 200. The hook runs before the answer is given, when the request's body is already fixed.
        server.reply = [this](const SeenRequest &) {
            if (during)
                during();
            return LoopbackHttp::Answer{statuses.isEmpty() ? 200 : statuses.takeFirst(), {}, {}};
        };
        QFile f(places.configFile("uplink.json"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QString(R"({"url":"%1%2","token":"tok"})").arg(server.base(), path).toUtf8());
        // Closed by hand because boot() reads the file further down, while f is still in scope.
        f.close();
        DeviceManager &dm = make();
        dm.uplink()->manager = &dm;
        dm.uplink()->boot();
        return *dm.uplink();
    }
    // One flush period passes and its request is answered and handled.
    void flush()
    {
        // Waits for more than `before` requests rather than for one exact number, because a
        // retried connection can add a second. Something must be queued, or no request comes and
        // the wait fails.
        const qsizetype before = server.seen.size();
        delay.advance(5);
        ASSERT_TRUE(waitUntil([&] { return server.seen.size() > before; }));
        ASSERT_TRUE(waitUntil([&] { return nothingOut(); }));
    }
    // The uplink's answer is handled where its request ends, and a dropped
    // connection that Qt retries ends only after the retry.
    bool nothingOut() const
    {
        // Also true when no reply exists, so flush() first waits for the request to arrive.
        const QList<QNetworkReply *> replies = manager->uplink()->findChildren<QNetworkReply *>();
        return std::all_of(replies.cbegin(), replies.cend(), [](const QNetworkReply *r) { return r->isFinished(); });
    }
    QJsonArray entries(qsizetype request) const
    {
        // The index must be that of a request already seen. A body that is not a JSON object gives
        // an empty array rather than a failure.
        return QJsonDocument::fromJson(server.seen.at(request).body).object().value("entries").toArray();
    }
    QStringList texts(qsizetype request) const
    {
        QStringList out;
        for (const QJsonValue &e : entries(request))
            out << e.toObject().value("text").toString();
        return out;
    }

    LoopbackHttp server;
    QList<int> statuses;
    std::function<void()> during;
};

TEST_F(UplinkSending, PostsTheQueueToApiEventWithTheToken)
{
    // The base URL may end with a slash or not: /ev/ and /ev both lead to /ev/api/event, and no
    // path leads to /api/event.
    for (const QString path : {"/ev/", "/ev", ""}) {
        SCOPED_TRACE(path.toStdString());
        server.seen.clear();
        Uplink &uplink = uplinkOn(path);
        // The entry must carry the time it was queued, in UTC to the second. It is read before
        // flush(), and it fits the first entry too because the clock has not moved since boot().
        const QString queuedAt = clock.now().toUTC().toString("yyyy-MM-ddTHH:mm:ssZ");
        manager->narrate("A person entered the frame on the PORCH.", LogEntry::Level::alert, QString("NET-01"));
        flush();
        ASSERT_EQ(server.seen.size(), 1);
        const SeenRequest &r = server.seen.first();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, path.isEmpty() ? "/api/event" : "/ev/api/event");
        EXPECT_EQ(r.headers.value("content-type"), "application/json");
        EXPECT_EQ(r.headers.value("authorization"), "Bearer tok");
        EXPECT_FALSE(r.body.contains('\n')) << "no added whitespace";
        // boot() queues a line of its own, so the narrated line comes second.
        ASSERT_EQ(entries(0).size(), 2);
        const QJsonObject first = entries(0).at(0).toObject();
        EXPECT_EQ(first.value("text").toString(), "Cloud mirror enabled: activity events are being copied to 127.0.0.1.");
        EXPECT_EQ(first.value("level").toString(), "warn");
        EXPECT_EQ(first.value("source").toString(), "");
        EXPECT_EQ(first.value("t").toString(), queuedAt);
        const QJsonObject second = entries(0).at(1).toObject();
        EXPECT_EQ(second.value("text").toString(), "A person entered the frame on the PORCH.");
        EXPECT_EQ(second.value("level").toString(), "alert");
        EXPECT_EQ(second.value("source").toString(), "NET-01");
        EXPECT_TRUE(uplink.pending().isEmpty());

        // Nothing queued: no request.
        delay.advance(5);
        EXPECT_TRUE(nothingOut());
        EXPECT_EQ(server.seen.size(), 1);
    }
}

TEST_F(UplinkSending, RefusalIsReportedOnceAndRecoveryOnce)
{
    statuses = {401, 403, 200, 401};
    Uplink &uplink = uplinkOn();
    const QString refused = "CLOUD LINK REFUSED (401) — TOKEN IN ~/.config/kestrel/uplink.json IS WRONG";
    const QString refusedSaid = "The cloud mirror is refusing our events";
    const QString recovered = "CLOUD LINK WORKING AGAIN — EVENTS COPYING";

    // The line queued by boot() is what this first flush sends.
    flush(); // 401
    EXPECT_EQ(uplink.status(), "REJECTED — WRONG TOKEN");
    EXPECT_EQ(countLog(refused), 1);
    EXPECT_EQ(countActivity(refusedSaid), 1);
    manager->narrate("Still watching.", LogEntry::Level::info);
    flush(); // 403: the same refusal, not said again
    EXPECT_EQ(countLog(refused), 1);
    EXPECT_EQ(countActivity(refusedSaid), 1);
    EXPECT_TRUE(texts(1).first().startsWith(refusedSaid)) << "the refusal line itself is queued";
    // The repeated refusal queued nothing, so without this line the next flush would have no
    // request to wait for.
    manager->narrate("Still watching.", LogEntry::Level::info);
    flush(); // 200
    EXPECT_EQ(uplink.status(), "MIRRORING → 127.0.0.1");
    EXPECT_EQ(countLog(recovered), 1);
    manager->narrate("Still watching.", LogEntry::Level::info);
    // The success in between ended the first refusal, so this one counts as new and brings both
    // totals to 2.
    flush(); // 401 again: reported again
    EXPECT_EQ(countLog(refused), 2);
    EXPECT_EQ(countActivity(refusedSaid), 2);
    EXPECT_EQ(countLog(recovered), 1);
}

TEST_F(UplinkSending, FailedSendsDropTheBatchSilently)
{
    struct Row
    {
        const char *what;
        int status;
    };
    for (const Row &row : {Row{"500", 500}, Row{"network error", -1}}) {
        SCOPED_TRACE(row.what);
        server.seen.clear();
        // The status is listed twice because a dropped connection may be tried again within the
        // same flush, and the second try must fail as well. A status left over is cleared below.
        statuses = {row.status, row.status};
        Uplink &uplink = uplinkOn();
        // Taken after boot(), so its own log lines are not counted. narrate() adds to the
        // activity, not to this log.
        const int logBefore = int(manager->log().size());
        manager->narrate("Lost with the batch.", LogEntry::Level::warn);
        flush();
        EXPECT_EQ(int(manager->log().size()), logBefore) << "nothing said";
        EXPECT_EQ(uplink.status(), "MIRRORING → 127.0.0.1");
        EXPECT_TRUE(uplink.pending().isEmpty());

        statuses.clear();
        // The failed flush may have made one request or two, so the index of the next one is read
        // here instead of being fixed at 1.
        const qsizetype failed = server.seen.size();
        manager->narrate("Sent later.", LogEntry::Level::info);
        flush();
        EXPECT_EQ(texts(failed), QStringList{"Sent later."}) << "the failed batch is not sent again";
    }
}

TEST_F(UplinkSending, LinesNarratedDuringASendGoWithTheNext)
{
    uplinkOn();
    during = [this] {
        during = nullptr;
        manager->narrate("Said while the request was out.", LogEntry::Level::info);
    };
    flush();
    // The first batch was closed when its request went out, so it holds only the line from boot().
    // The later line must survive the clearing of that batch and go alone in the second.
    EXPECT_FALSE(texts(0).contains("Said while the request was out."));
    flush();
    EXPECT_EQ(texts(1), QStringList{"Said while the request was out."});
}
