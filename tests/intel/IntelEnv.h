#pragma once
#include "core/ControllerEnv.h"
#include "intel/IntelEngine.h"
#include "intel/ScriptedVision.h"
#include "platform/Defaults.h"
#include <QCoro/QCoroTask>

// A controller whose scene intelligence reads a scripted backend, with one
// network feed "A" (NET-01) and a local model URL where nothing answers.
class IntelEnv : public ControllerEnv
{
protected:
    void SetUp() override
    {
        ControllerEnv::SetUp();
        defaults->set("localModelURL", "http://127.0.0.1:9/v1");
        platform.vision = &vision;
        make();
        wall({"A", "B"});
        intel()->host = manager.get();
    }

    IntelEngine *intel() const { return manager->intel(); }
    // A 256×128 frame: red above, blue below, so a crop shows which half it came from.
    static QImage frame()
    {
        QImage img(256, 128, QImage::Format_RGB32);
        img.fill(Qt::blue);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 256; ++x)
                img.setPixel(x, y, qRgb(255, 0, 0));
        return img;
    }
    void scan(const QString &code = "NET-01")
    {
        auto scanning = intel()->scan(frame(), code);
        QCoro::waitFor(scanning);
    }
    QStringList logTexts(const QString &needle) const
    {
        QStringList out;
        for (const LogEntry &e : manager->log())
            if (e.text.contains(needle))
                out.prepend(e.text); // oldest first
        return out;
    }

    ScriptedVision vision;
};
