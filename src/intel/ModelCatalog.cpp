/*
 * Holds the fixed table of models and finds a row by its id. The rows and the free fallback are
 * function-local statics, built on first use and kept until the program ends, so the references
 * handed out stay valid.
 */
#include "intel/ModelCatalog.h"
#include <QHashFunctions>

// Input price to three decimals, output price to two: 0.104 and 0.416 read "$0.104/$0.42".
QString ModelOption::priceLabel() const { return QString::asprintf("$%.3f/$%.2f", inPrice, outPrice); }

size_t qHash(const ModelOption &o, size_t seed) noexcept
{
    // Takes in the same fields that operator== compares, so equal options hash alike; a new field
    // belongs in this list too.
    return qHashMulti(seed, o.id, o.name, o.inPrice, o.outPrice, o.note);
}

const QList<ModelOption> &ModelCatalog::all()
{
    // Order matters: option() falls back to the first row, which has to stay the one
    // defaultWatcher() names.
    static const QList<ModelOption> rows{
        {"z-ai/glm-5.3-flash", "GLM 5.3 Flash", 0.075, 0.25, "Cheapest credible vision. Best watcher."},
        {"google/gemini-3.7-flash", "Gemini 3.7 Flash", 0.75, 3.75, "Counting 78%. Best adjudicator."},
        {"google/gemini-3.8-flash", "Gemini 3.8 Flash", 0.75, 3.75, "#1 data extraction, fastest of the big Flashes."},
        {"openai/gpt-5.6-luna", "GPT-5.6 Luna", 0.2, 1.2, "Best single-model compromise. Counting 66%."},
        {"google/gemini-3.1-flash-lite", "Gemini 3.1 Flash-Lite", 0.25, 1.5,
         QStringLiteral("1.9s latency, OCR #4 \u2014 pick for plates and text.")},
        {"google/gemini-3.5-flash-lite", "Gemini 3.5 Flash-Lite", 0.3, 2.5, "Fastest overall (2.7s). Weak at counting."},
        {"qwen/qwen3-vl-32b-instruct", "Qwen3-VL 32B", 0.104, 0.416, "Strong real-world perception. Open weights."},
        {"xiaomi/mimo-v2.5", "MiMo-V2.5", 0.14, 0.28, "Cheap and currently trending on OpenRouter."},
        {"qwen/qwen3.7-flash", "Qwen3.7 Flash", 0.03, 0.13, "Price floor. Fine for pure motion triage."},
        {"google/gemini-3.5-flash", "Gemini 3.5 Flash", 1.5, 9, "#1 overall vision score. Spare-no-expense mode."},
    };
    return rows;
}

const ModelOption &ModelCatalog::free()
{
    static const ModelOption option{"minimax/minimax-m3:free", "MiniMax M3 (free)", 0, 0,
                                    "Fallback when the paid model is rate-limited."};
    return option;
}

const ModelOption &ModelCatalog::option(const QString &id)
{
    for (const ModelOption &row : all())
        if (row.id == id)
            return row;
    // The free model is not among the rows, so the loop above cannot find it.
    if (id == free().id)
        return free();
    return all().first();
}
