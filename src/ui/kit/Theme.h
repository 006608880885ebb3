#pragma once
#include "ui/kit/Animation.h"
#include <QColor>
#include <QFont>

namespace theme_detail {
// Same 16-bit components QColor::fromRgbF stores, but a constant: colours are
// ready before any static initialiser in another file reads them.
constexpr ushort component(double v)
{
    return ushort(v * 65535.0 + 0.5);
}

constexpr QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor(QColor::Rgb, component(a), component(r), component(g), component(b));
}
} // namespace theme_detail

// The console's palette, fonts, sizes and animation timings. Colours, sizes,
// tracking and motions are header constants, usable from static initialisers;
// fonts are built in Theme.cpp.
class Theme final
{
public:
    Theme() = delete;

    // Backdrops and fills, from deepest to highest.
    inline static constexpr QColor bg = theme_detail::rgb(0.008, 0.016, 0.014);
    inline static constexpr QColor surface = theme_detail::rgb(0.043, 0.063, 0.055);
    inline static constexpr QColor panel = theme_detail::rgb(0.075, 0.106, 0.094);
    inline static constexpr QColor raised = theme_detail::rgb(0.114, 0.157, 0.137);
    inline static constexpr QColor inset = theme_detail::rgb(0.027, 0.043, 0.035);

    // Text, from strongest to faintest.
    inline static constexpr QColor text = theme_detail::rgb(0.949, 1.0, 0.937);
    inline static constexpr QColor text2 = theme_detail::rgb(0.741, 0.831, 0.757);
    inline static constexpr QColor dim = theme_detail::rgb(0.494, 0.596, 0.514);
    inline static constexpr QColor faint = theme_detail::rgb(0.325, 0.404, 0.345);

    // Signal colours.
    inline static constexpr QColor accent = theme_detail::rgb(0.451, 1.0, 0.255);
    inline static constexpr QColor mission = theme_detail::rgb(0.353, 0.855, 1.0);
    inline static constexpr QColor count = theme_detail::rgb(0.702, 0.616, 1.0);
    inline static constexpr QColor amber = theme_detail::rgb(1.0, 0.741, 0.169);
    inline static constexpr QColor red = theme_detail::rgb(1.0, 0.322, 0.29);

    // Rules and outlines are the accent seen through, not hues of their own.
    inline static constexpr QColor line = theme_detail::rgb(0.451, 1.0, 0.255, 0.14);
    inline static constexpr QColor lineHi = theme_detail::rgb(0.451, 1.0, 0.255, 0.38);

    // A colour's halo: the colour at 0.34 of its opacity.
    static QColor glow(const QColor &c)
    {
        QColor g = c;
        g.setAlphaF(c.alphaF() * 0.34f);
        return g;
    }

    // The three-colour form of a 0-10 priority.
    static QColor priority(int level)
    {
        if (level <= 2)
            return accent;
        if (level <= 5)
            return amber;
        return red;
    }

    // Letter spacing in pixels.
    inline static constexpr qreal kernChrome = 1.6;
    inline static constexpr qreal kernTitle = 2.4;

    // Font sizes in pixels.
    struct Size
    {
        Size() = delete;
        inline static constexpr qreal micro = 8;
        inline static constexpr qreal label = 9;
        inline static constexpr qreal ui = 10;
        inline static constexpr qreal bodyS = 12;
        inline static constexpr qreal bodyM = 13;
        inline static constexpr qreal title = 15;
        inline static constexpr qreal hero = 28;
    };

    struct Motion
    {
        Motion() = delete;
        // Small state changes.
        inline static constexpr Animation snap = Animation::spring(0.26, 0.82);
        // Larger moves: progress bars, cards, sections.
        inline static constexpr Animation glide = Animation::spring(0.42, 0.84);
        inline static constexpr Animation arrive = Animation::spring(0.5, 0.78);
        inline static constexpr Animation meter = Animation::easeOut(0.55);
        // A pulse: 1.6 s out, 1.6 s back, for ever.
        inline static constexpr Animation breathe = Animation::easeInOut(1.6).repeatForever(true);
    };

    // Console text: the monospaced face. Sizes are pixel sizes.
    static QFont mono(qreal size, QFont::Weight weight = QFont::Normal);
    // Prose: the proportional face.
    static QFont body(qreal size, QFont::Weight weight = QFont::Normal);
    // Figures: monospaced, every digit the same width so counts don't jitter.
    static QFont numeric(qreal size, QFont::Weight weight = QFont::Bold);
    // The font with extra space between letters (kernChrome, kernTitle).
    static QFont tracked(QFont font, qreal spacing);
};
