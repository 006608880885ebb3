#pragma once
#include "intel/VisionBackend.h"
#include <QMutex>
#include <QSemaphore>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

// A vision backend that answers each analysis from a script (the last entry
// repeats), records the crops it is asked to classify, and can hold an
// analysis until the test lets it go.
class ScriptedVision final : public VisionBackend
{
public:
    using Step = std::function<Findings()>;

    static Step people(int n)
    {
        return [n] {
            Findings f;
            for (int i = 0; i < n; ++i)
                f.people.append(QRectF(0.1 * i, 0.2, 0.1, 0.5));
            return f;
        };
    }
    // An empty name is an animal counted but not yet named.
    static Step animals(const QStringList &names)
    {
        return [names] {
            Findings f;
            for (const QString &n : names)
                f.animals.append({QRectF(0.5, 0.1, 0.2, 0.2),
                                  n.isEmpty() ? QVector<Label>{} : QVector<Label>{{n.toLower(), 0.8}}});
            return f;
        };
    }
    // A camera's first look: nothing of it to compare with, so no one found.
    static Step firstLook()
    {
        return [] {
            Findings f;
            f.firstLook = true;
            return f;
        };
    }
    static Step throws()
    {
        return []() -> Findings { throw std::runtime_error("vision failed"); };
    }
    static Step findings(const Findings &f)
    {
        return [f] { return f; };
    }

    void play(const QList<Step> &steps)
    {
        QMutexLocker hold(&lock);
        script = steps;
        keepsMemory = false;
    }
    // As a backend that confirms over two looks: `people` found wherever the
    // camera's memory was kept from its last analysis, a first look where not.
    void playRemembering(int people)
    {
        QMutexLocker hold(&lock);
        script = {ScriptedVision::people(people)};
        keepsMemory = true;
    }
    // Whether each analysis was told its camera was followed, oldest first.
    QList<bool> followed() const
    {
        QMutexLocker hold(&lock);
        return followedSeen;
    }
    // What a look at one picture on its own finds; none set, nothing.
    void playStill(const Step &step)
    {
        QMutexLocker hold(&lock);
        stillStep = step;
    }
    int stills() const { return stillCount; }
    void setClassifier(std::function<QVector<Label>(const QImage &)> fn)
    {
        QMutexLocker hold(&lock);
        classifier = std::move(fn);
    }
    // Analyses wait for release() from now on.
    void hold() { held = true; }
    void release() { gate.release(); }
    QList<QSize> crops() const
    {
        QMutexLocker hold(&lock);
        return cropSizes;
    }
    int analyses() const { return count; }
    // The feed ids analysed, and those whose memory was dropped, oldest first.
    QStringList cameras() const
    {
        QMutexLocker hold(&lock);
        return analysed;
    }
    QStringList forgotten() const { return gone->ids(); }

    Findings analyse(const QImage &, Camera &camera, const QDateTime &) override
    {
        ++count;
        {
            QMutexLocker hold(&lock);
            analysed.append(camera.id);
            followedSeen.append(camera.followed);
        }
        const bool fresh = !camera.memory;
        if (fresh)
            camera.memory = std::make_unique<Kept>(camera.id, gone);
        if (held)
            gate.acquire();
        Step step;
        {
            QMutexLocker hold(&lock);
            if (!script.isEmpty())
                step = script.size() > 1 ? script.takeFirst() : script.first();
            if (keepsMemory && fresh)
                step = firstLook();
        }
        return step ? step() : Findings{};
    }
    Findings still(const QImage &) override
    {
        ++stillCount;
        Step step;
        {
            QMutexLocker hold(&lock);
            step = stillStep;
        }
        return step ? step() : Findings{};
    }
    QVector<Label> classify(const QImage &crop) override
    {
        std::function<QVector<Label>(const QImage &)> fn;
        {
            QMutexLocker hold(&lock);
            cropSizes.append(crop.size());
            fn = classifier;
        }
        return fn ? fn(crop) : QVector<Label>{};
    }
    Abilities abilities() override { return {true, true, Classifier::missing, Detector::neural}; }

private:
    mutable QMutex lock;
    QList<Step> script;
    Step stillStep;
    std::function<QVector<Label>(const QImage &)> classifier;
    QList<QSize> cropSizes;
    QStringList analysed;
    QList<bool> followedSeen;
    bool keepsMemory = false;
    // The memories outlive this backend when their cameras do.
    struct Gone
    {
        mutable QMutex lock;
        QStringList list;
        void add(const QString &id)
        {
            QMutexLocker hold(&lock);
            list.append(id);
        }
        QStringList ids() const
        {
            QMutexLocker hold(&lock);
            return list;
        }
    };
    struct Kept final : SceneMemory
    {
        Kept(QString id, std::shared_ptr<Gone> gone) : id(std::move(id)), gone(std::move(gone)) {}
        ~Kept() override { gone->add(id); }
        QString id;
        std::shared_ptr<Gone> gone;
    };
    std::shared_ptr<Gone> gone = std::make_shared<Gone>();
    std::atomic<int> count{0};
    std::atomic<int> stillCount{0};
    std::atomic<bool> held{false};
    QSemaphore gate;
};
