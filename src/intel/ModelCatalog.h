#pragma once
#include <QList>
#include <QString>

// One vision model of the cloud service with its prices (USD per million tokens).
struct ModelOption
{
    QString id;
    QString name;
    double inPrice = 0;
    double outPrice = 0;
    QString note;

    // A nominal call: 1100 prompt and 220 completion tokens.
    double callCost() const { return (inPrice * 1100 + outPrice * 220) / 1'000'000; }
    QString priceLabel() const;

    bool operator==(const ModelOption &) const = default;
};

size_t qHash(const ModelOption &option, size_t seed = 0) noexcept;

// The models offered as watcher and adjudicator.
struct ModelCatalog
{
    ModelCatalog() = delete;

    static const QList<ModelOption> &all();
    // Tried after a paid model fails; not offered in the picker.
    static const ModelOption &free();
    static QString defaultWatcher() { return QStringLiteral("z-ai/glm-5.3-flash"); }
    static QString defaultAdjudicator() { return QStringLiteral("google/gemini-3.7-flash"); }

    // Any id priced: a listed row, the free fallback, else the default watcher.
    static const ModelOption &option(const QString &id);
};
