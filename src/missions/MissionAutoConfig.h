#pragma once
#include "missions/MissionSpec.h"
#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <optional>

class ChatCompletions;

// Turns a free-text watch directive into a mission's title, icon, readout,
// label and rule: the cloud model when a key exists, else (or when its answer
// is unusable) a keyword heuristic. Never fails.
struct MissionAutoConfig
{
    MissionAutoConfig() = delete;

    // The key is read afresh on every call; at most one request, no retry.
    static QCoro::Task<MissionConfig> derive(const QString &directive, const QString &model,
                                             const ChatCompletions &cloud);
    // Nothing on any failure: transfer, status other than 200, unusable reply.
    static QCoro::Task<std::optional<MissionConfig>> ask(const QString &directive, const QString &key,
                                                         const QString &model, const ChatCompletions &cloud);
    // The model's answer text made into a configuration, repairing values
    // that are out of range; nothing when it holds no usable object.
    static std::optional<MissionConfig> readAnswer(const QString &content);
    static MissionConfig heuristic(const QString &directive);

    static const QSet<QString> &icons();
    static const QString &systemPrompt();

    static constexpr double timeoutSeconds = 20;
};
