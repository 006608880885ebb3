/*
 * Feeds values that contain %1 or %2 through three text producers and compares the whole resulting
 * string. Each table row carries a closure that builds its own situation and returns the text; the
 * loop calls make() before running it. Two rows find their text by searching the manager's
 * activity or log, the third calls the prompt builder directly.
 */
#include "companion/LoopbackHttp.h"
#include "links/RendezvousClient.h"
#include "loop/LoopEnv.h"
#include "platform/Defaults.h"

namespace {
class UserText : public LoopEnv
{
protected:
    // Returns the first match in list order, which is the newest only while the list starts with
    // its newest entry. No match gives an empty string.
    QString newestActivity(const QString &needle) const
    {
        for (const ActivityEntry &e : manager->activity())
            if (e.text.contains(needle))
                return e.text;
        return {};
    }
    QString newestLog(const QString &needle) const
    {
        for (const LogEntry &e : manager->log())
            if (e.text.contains(needle))
                return e.text;
        return {};
    }
};
} // namespace

// Names and labels come from outside: a "%1" inside one is text, never a
// place for the next value.
TEST_F(UserText, PlaceholdersInsideValuesComeOutVerbatim)
{
    struct Row
    {
        const char *what;
        std::function<QString()> produce;
        QString expected;
    };
    const Row rows[] = {
        {"camera name in the settle line",
         [&] {
             CameraFeed *gate = liveWall({"Gate %1 %2"})[0];
             set(gate, 0.5, 0.3);
             step();
             set(gate, 0.5, 0.0);
             step(9);
             return newestActivity("settled after");
         },
         "Movement on the Gate %1 %2 settled after 8s."},
        {"peer name in the rendezvous line",
         [&] {
             LoopbackHttp server;
             server.reply = [](const SeenRequest &) {
                 return LoopbackHttp::Answer{200, R"({"peers":[{"ip":"127.0.0.2","port":8080,"name":"%1"}]})", {}};
             };
             defaults->set(RendezvousClient::baseURLKey, server.base() + "/rv/");
             manager->rendezvous()->manager = manager.get();
             manager->rendezvous()->start();
             waitUntil([&] { return !newestLog("RENDEZVOUS AUTO-LINKED").isEmpty(); });
             return newestLog("RENDEZVOUS AUTO-LINKED");
         },
         "RENDEZVOUS AUTO-LINKED %1 AT 127.0.0.2:8080"},
        {"classifier label in the scene prompt",
         [] {
             SceneLabel label;
             label.name = "%2";
             return IntelEngine::reportPrompt({label}, 1, {"CAT %1"});
         },
         "Scene labels: %2. Humans visible: 1. Animals: CAT %1."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The closures read manager and defaults when they run, not when the table is built, so
        // they work on whatever make() has just set up.
        make();
        EXPECT_EQ(row.produce(), row.expected);
    }
}
