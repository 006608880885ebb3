/*
 * Pins down the look that the UI kit hands out: palette values, see-through variants, priority
 * colours, fonts and icon pixmaps. The colour tests compare QColor components, the font tests
 * measure what Qt really resolves and lays out, and the symbol tests count pixels in rendered
 * images. The tests share no state, but the font and symbol ones depend on the named font families
 * being available to Qt.
 */
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QRawFont>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

struct Swatch
{
    const char *name;
    QColor colour;
    const char *hex;
};

} // namespace

TEST(Theme, PaletteMatchesItsHexValuesAndIsOpaque)
{
    const Swatch swatches[] = {
        {"bg", Theme::bg, "#020404"},         {"surface", Theme::surface, "#0b100e"},
        {"panel", Theme::panel, "#131b18"},   {"raised", Theme::raised, "#1d2823"},
        {"inset", Theme::inset, "#070b09"},   {"text", Theme::text, "#f2ffef"},
        {"text2", Theme::text2, "#bdd4c1"},   {"dim", Theme::dim, "#7e9883"},
        {"faint", Theme::faint, "#536758"},   {"accent", Theme::accent, "#73ff41"},
        {"mission", Theme::mission, "#5adaff"}, {"count", Theme::count, "#b39dff"},
        {"amber", Theme::amber, "#ffbd2b"},   {"red", Theme::red, "#ff524a"},
    };
    for (const Swatch &s : swatches) {
        SCOPED_TRACE(s.name);
        EXPECT_TRUE(s.colour.isValid());
        // QColor::name() gives lower-case #rrggbb and leaves alpha out, so the table must be in
        // lower case and alpha needs its own check.
        EXPECT_EQ(s.colour.name(), QString::fromLatin1(s.hex));
        EXPECT_EQ(s.colour.alpha(), 255);
    }
    // The constant colours carry the same components fromRgbF would give.
    EXPECT_EQ(Theme::accent, QColor::fromRgbF(0.451f, 1.0f, 0.255f));
    // The tolerance is tighter than one 8-bit step: 0x4a / 255 is 0.2902, which is 0.0002 off and
    // would fail, so the colour has to keep the finer 0.29 that QColor's 16-bit components can
    // hold.
    EXPECT_NEAR(Theme::red.blueF(), 0.29, 1e-4);
}

TEST(Theme, RulesAndGlowAreTheColourSeenThrough)
{
    const struct
    {
        QColor colour;
        QColor base;
        // The expected opacity of the result; for a glow it is 0.34 times the alpha of the colour
        // passed in, so 0.5 gives 0.17.
        double alpha;
    } cases[] = {
        {Theme::line, Theme::accent, 0.14},
        {Theme::lineHi, Theme::accent, 0.38},
        {Theme::glow(Theme::accent), Theme::accent, 0.34},
        {Theme::glow(Theme::red), Theme::red, 0.34},
        // A colour already see-through glows fainter still.
        {Theme::glow(QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.5f)), QColor::fromRgbF(0.2f, 0.4f, 0.6f), 0.17},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.base.name().toStdString() + " at " + std::to_string(c.alpha));
        // rgb() reports full opacity whatever the alpha, so this compares the hue alone and the
        // next check covers the transparency.
        EXPECT_EQ(c.colour.rgb(), c.base.rgb());
        EXPECT_NEAR(c.colour.alphaF(), c.alpha, 1e-3);
    }
}

TEST(Theme, PriorityFallsIntoThreeBands)
{
    // The pairs 2 and 3, and 5 and 6, sit on either side of the two boundaries; -7 and 99 show
    // that far-out levels fall into the end bands instead of failing.
    const struct
    {
        int level;
        QColor expected;
    } cases[] = {
        {-7, Theme::accent}, {0, Theme::accent}, {2, Theme::accent}, {3, Theme::amber},
        {5, Theme::amber},   {6, Theme::red},    {10, Theme::red},   {99, Theme::red},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(Theme::priority(c.level), c.expected);
    }
}

TEST(Theme, FontsAreSetInPixelsWithTheirFacesAndWeights)
{
    const struct
    {
        const char *what;
        QFont font;
        int pixels;
        int weight;
        const char *family;
        bool fixed;
    } cases[] = {
        {"mono, size only", Theme::mono(9), 9, QFont::Normal, "DejaVu Sans Mono", true},
        {"mono bold", Theme::mono(Theme::Size::micro, QFont::Bold), 8, QFont::Bold, "DejaVu Sans Mono", true},
        {"body", Theme::body(Theme::Size::bodyM), 13, QFont::Normal, "DejaVu Sans", false},
        {"numeric, size only", Theme::numeric(Theme::Size::hero), 28, QFont::Bold, "DejaVu Sans Mono", true},
        {"fractional size rounds", Theme::mono(10.6), 11, QFont::Normal, "DejaVu Sans Mono", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // QFont returns what was asked for, and pixelSize() would be -1 for a font set in points.
        // QFontInfo below returns what Qt matched, so a missing face shows up there as another
        // family.
        EXPECT_EQ(c.font.pixelSize(), c.pixels);
        EXPECT_EQ(c.font.weight(), c.weight);
        const QFontInfo info(c.font);
        EXPECT_EQ(info.family(), QString::fromLatin1(c.family));
        EXPECT_EQ(info.pixelSize(), c.pixels);
        EXPECT_EQ(info.fixedPitch(), c.fixed);
    }
}

TEST(Theme, NumericFiguresKeepOneWidth)
{
    const QFontMetricsF metrics(Theme::numeric(Theme::Size::title));
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit)
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), zero) << digit;
    // Whole strings are measured too, since kerning between neighbouring digits would not show in
    // single advances.
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QStringLiteral("1111")), metrics.horizontalAdvance(QStringLiteral("8888")));
}

TEST(Theme, HindiTextGetsRealGlyphsInBothFaces)
{
    for (const QFont &font : {Theme::body(Theme::Size::bodyM), Theme::mono(Theme::Size::bodyS)}) {
        SCOPED_TRACE(font.families().join(',').toStdString());
        // The layout shapes the text and picks fallback fonts as real drawing does. Lines can be
        // created only between beginLayout() and endLayout(), and without one there would be no
        // glyph runs to look at.
        QTextLayout layout(QStringLiteral("हिंदी"), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        // With no runs the loop below would check nothing and the test would pass, so it stops
        // here.
        ASSERT_FALSE(runs.isEmpty());
        for (const QGlyphRun &run : runs) {
            // A run carries the font its glyphs came from, which is the fallback face and not the
            // family requested.
            EXPECT_EQ(run.rawFont().familyName(), QStringLiteral("Noto Sans Devanagari"));
            // Glyph index 0 is the font's placeholder for a character it lacks.
            for (quint32 glyph : run.glyphIndexes())
                EXPECT_NE(glyph, 0u) << "missing-glyph box";
        }
    }
}

TEST(Theme, TrackingAddsSpaceAfterEveryLetter)
{
    const QFont plain = Theme::mono(Theme::Size::label, QFont::Bold);
    const QString label = QStringLiteral("ARMED");
    const qreal base = QFontMetricsF(plain).horizontalAdvance(label);
    for (qreal kern : {Theme::kernChrome, Theme::kernTitle}) {
        const QFont tracked = Theme::tracked(plain, kern);
        // Letter spacing also follows the last letter, so the five letters of ARMED add five times
        // kern, not four. The tolerance leaves room for rounding of the advances.
        EXPECT_NEAR(QFontMetricsF(tracked).horizontalAdvance(label), base + label.size() * kern, 0.6) << kern;
        EXPECT_EQ(tracked.pixelSize(), plain.pixelSize());
    }
}

// At the tiles' 11 px the font's two zoom glyphs differ by a speck; the
// plus must show its upright stroke through the lens.
TEST(Symbols, ZoomInAndOutTellApartAtTileSize)
{
    for (int px : {10, 11, 22}) {
        SCOPED_TRACE(px);
        const QImage out = Symbols::pixmap(QStringLiteral("minus.magnifyingglass"), px, Qt::white).toImage();
        const QImage in = Symbols::pixmap(QStringLiteral("plus.magnifyingglass"), px, Qt::white).toImage();
        // The loops below read both images at the same coordinates, so a difference in size has to
        // end the test.
        ASSERT_EQ(out.size(), in.size());
        int upright = 0, inked = 0;
        for (int y = 0; y < px; ++y)
            for (int x = 0; x < px; ++x) {
                const int a = qAlpha(in.pixel(x, y)), b = qAlpha(out.pixel(x, y));
                // Counts pixels clearly more opaque in the plus than in the minus, which leaves
                // the part that only the plus draws.
                upright += a - b > 100;
                inked += b > 100;
                // The 30 levels of slack out of 255 allow for antialiasing differences between the
                // two drawings.
                EXPECT_GE(a + 30, b) << x << "," << y; // the plus is the minus and more
            }
        // Asks for 2 pixels at sizes 10 and 11, and for 5 at size 22.
        EXPECT_GE(upright, std::max(2, px / 4)); // the plus's stroke above and below the bar
        EXPECT_GE(inked, px);                     // and the minus is more than a faint ring
    }
}

TEST(Symbols, NamedSymbolsDrawFromTheIconFont)
{
    // Qt silently substitutes another family for one it cannot find, so the resolved name is
    // checked before any symbol is drawn.
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Material Icons"))).family(), QStringLiteral("Material Icons"));
    const QImage eye = Symbols::pixmap(QStringLiteral("eye.fill"), 32, Theme::accent).toImage();
    ASSERT_EQ(eye.size(), QSize(32, 32));
    int inked = 0;
    // Only fully opaque pixels are counted and compared, because the antialiased edges are partly
    // transparent and their colour can be off by rounding.
    for (int y = 0; y < eye.height(); ++y)
        for (int x = 0; x < eye.width(); ++x)
            if (eye.pixelColor(x, y).alpha() == 255) {
                ++inked;
                EXPECT_EQ(eye.pixelColor(x, y).rgb(), Theme::accent.rgb());
            }
    // An eye covers a good part of its square but not all of it (not a box).
    EXPECT_GT(inked, 32 * 32 / 8);
    // Of 1024 pixels, more than 128 and fewer than 768 must be solid.
    EXPECT_LT(inked, 32 * 32 * 3 / 4);

    // An unknown name yields a null pixmap, not a placeholder picture, so callers can test for it.
    EXPECT_TRUE(Symbols::pixmap(QStringLiteral("no.such.symbol"), 32, Theme::accent).isNull());
}
