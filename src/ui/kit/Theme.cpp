#include "ui/kit/Theme.h"
#include <QStringList>
#include <cmath>

namespace {

// DejaVu has no Devanagari; naming Noto second makes Hindi narration render
// with real glyphs instead of boxes whatever the fontconfig defaults are.
const QString devanagari = QStringLiteral("Noto Sans Devanagari");

QFont build(const QString &family, QFont::StyleHint hint, qreal size, QFont::Weight weight)
{
    QFont font;
    font.setFamilies({family, devanagari});
    font.setStyleHint(hint);
    font.setFixedPitch(hint == QFont::Monospace);
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(weight);
    return font;
}

} // namespace

QFont Theme::mono(qreal size, QFont::Weight weight)
{
    return build(QStringLiteral("DejaVu Sans Mono"), QFont::Monospace, size, weight);
}

QFont Theme::body(qreal size, QFont::Weight weight)
{
    return build(QStringLiteral("DejaVu Sans"), QFont::SansSerif, size, weight);
}

QFont Theme::numeric(qreal size, QFont::Weight weight)
{
    // The monospaced face already gives every digit one advance.
    return mono(size, weight);
}

QFont Theme::tracked(QFont font, qreal spacing)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}
