/*
 * Pins down the UI kit through its public calls: number and time texts, plain-text labels, springs
 * and tweens, the shared animation clock, the flat button, icon glyphs, the glow and symbol
 * drawing. Motion is checked by passing explicit times in seconds to Animation and Tween, so those
 * tests do not wait for real time. The clock test shares one process-wide AnimationClock with
 * everything else, so ManualTime switches it to manual and hands it back on scope exit. Drawing is
 * checked by painting into a small QImage and reading its pixels back.
 */
#include "ui/kit/Animation.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/FlatButton.h"
#include "ui/kit/Format.h"
#include "ui/kit/Glow.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/RelativeTime.h"
#include "ui/kit/SymbolText.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Tween.h"
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {
// NaN fails every ordered comparison, so a range check such as v < 0 does not catch it; the
// formatters need rows of their own for it.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Stops the shared clock for one test and restarts it after.
struct ManualTime
{
    ManualTime() { AnimationClock::shared().setManual(true); }
    ~ManualTime() { AnimationClock::shared().setManual(false); }
    double now() const { return AnimationClock::shared().now(); }
    // Takes seconds, the unit animation durations use: advance(0.05) is half of an easeOut(0.1).
    void advance(double s) const { AnimationClock::shared().advance(s); }
};
} // namespace

TEST(Format, NonFiniteNumbersNeverReachTheScreen)
{
    using F = std::function<QString(double)>;
    // The rows fix rounding as well as the dash. whole rounds 2.6 up to 3, but clock drops the
    // fraction, so 75.9 is 1:15 and not 1:16. Below zero the two differ too: bytes gives a dash,
    // clock stops at 0:00.
    const struct
    {
        const char *name;
        // One signature for the whole table; fixed also needs a number of decimals, so a lambda
        // binds it.
        F format;
        double value;
        QString shown;
    } cases[] = {
        {"fixed", [](double v) { return Format::fixed(v, 1); }, 3.14159, "3.1"},
        {"fixed nan", [](double v) { return Format::fixed(v, 1); }, notANumber, "—"},
        {"fixed inf", [](double v) { return Format::fixed(v, 2); }, -inf, "—"},
        {"whole", Format::whole, 2.6, "3"},
        {"whole huge", Format::whole, 1e300, "—"},
        {"whole nan", Format::whole, notANumber, "—"},
        {"percent", [](double v) { return Format::percent(v); }, 0.456, "46%"},
        {"percent inf", [](double v) { return Format::percent(v); }, inf, "—"},
        {"bytes", Format::bytes, 512, "512 B"},
        {"bytes KB", Format::bytes, 1536, "1.5 KB"},
        {"bytes GB", Format::bytes, 2.0 * 1024 * 1024 * 1024, "2.0 GB"},
        {"bytes negative", Format::bytes, -1, "—"},
        {"bytes nan", Format::bytes, notANumber, "—"},
        {"clock", Format::clock, 75.9, "1:15"},
        {"clock hours", Format::clock, 3723, "1:02:03"},
        {"clock negative", Format::clock, -5, "0:00"},
        {"clock inf", Format::clock, inf, "—"},
        {"two digits", Format::twoDigits, 7, "07"},
        {"two digits nan", Format::twoDigits, notANumber, "—"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.format(c.value), c.shown) << c.name;
}

TEST(RelativeTime, JustNowThenNamedPhrases)
{
    // A fixed present handed to text() keeps the phrases independent of the machine's clock.
    const QDateTime now(QDate(2026, 3, 14), QTime(12, 0, 0));
    const struct
    {
        // Negative means in the future, which reads as just now. Remainders are dropped: 2 * 3600
        // + 5 seconds is still 2 hours ago.
        qint64 secondsAgo;
        const char *text;
    } cases[] = {
        {-30, "just now"}, {0, "just now"},          {1, "just now"},           {2, "2 seconds ago"},
        {59, "59 seconds ago"}, {60, "1 minute ago"}, {3 * 60, "3 minutes ago"}, {2 * 3600 + 5, "2 hours ago"},
        {86400, "yesterday"}, {3 * 86400, "3 days ago"}, {8 * 86400, "last week"}, {21 * 86400, "3 weeks ago"},
        {400 * 86400, "last year"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RelativeTime::text(now.addSecs(-c.secondsAgo), now), QString::fromUtf8(c.text)) << c.secondsAgo;
    // A null time has no distance to measure and gets the mildest phrase.
    EXPECT_EQ(RelativeTime::text(QDateTime(), now), "just now");
}

TEST(PlainText, MarkupInDataShowsAsTyped)
{
    QLabel label;
    // Starts as rich text, so the check below proves that setText switches the format itself.
    label.setTextFormat(Qt::RichText);
    PlainText::setText(&label, "<b>door</b> & <img src=x>");
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), "<b>door</b> & <img src=x>");
    // A tooltip has no format property and Qt guesses rich text from the string, so here the
    // markup is escaped instead.
    PlainText::setToolTip(&label, "<i>x</i>");
    EXPECT_EQ(label.toolTip(), "&lt;i&gt;x&lt;/i&gt;");
}

TEST(SpringHelper, EasingCurveFollowsTheSpringAndItsSettleTime)
{
    for (const Animation &a : {Theme::Motion::snap, Animation::spring(0.55, 0.86), Animation::spring(0.4, 0.7),
                               Animation::spring(0.42, 0.8)}) {
        const QEasingCurve curve = a.easingCurve();
        const double run = a.duration();
        // Rounded up, so the whole milliseconds never end before the motion does.
        EXPECT_EQ(a.durationMs(), int(std::ceil(run * 1000)));
        EXPECT_NEAR(curve.valueForProgress(0), 0, 1e-6);
        EXPECT_NEAR(curve.valueForProgress(1), 1, 1e-3);
        double peak = 0;
        for (double p = 0; p <= 1; p += 0.01) {
            // The curve takes progress from 0 to 1 and the spring takes seconds; p * run is the
            // same moment on both.
            EXPECT_NEAR(curve.valueForProgress(p), a.value(p * run), 0.02) << "progress " << p;
            peak = std::max(peak, curve.valueForProgress(p));
        }
        // An underdamped spring overshoots in the curve as it does in time.
        EXPECT_GT(peak, 1.0);
    }
    // Many distinct springs (more than have exact slots) still get a curve
    // that keeps to the motion.
    for (int i = 0; i < 40; ++i) {
        const Animation a = Animation::spring(0.3 + i * 0.01, 0.8);
        const QEasingCurve curve = a.easingCurve();
        // The tolerance is three times the one above, leaving room for a spring that gets a near
        // curve and not its own.
        for (double p = 0; p <= 1; p += 0.05)
            ASSERT_NEAR(curve.valueForProgress(p), a.value(p * a.duration()), 0.06) << i << " at " << p;
    }
    const QEasingCurve easeOut = Animation::easeOut(0.7).easingCurve();
    // Half of a 0.7 second run is 0.35 seconds.
    EXPECT_NEAR(easeOut.valueForProgress(0.5), Animation::easeOut(0.7).value(0.35), 1e-3);
}

TEST(Tween, RetargetsFromWhereItIsAndSettles)
{
    Tween t(0);
    // The last argument is the start time, so the motion runs from 10 to 11.
    t.animate(1, Animation::easeOut(1.0), 10);
    EXPECT_EQ(t.value(10), 0);
    const double mid = t.value(10.5);
    EXPECT_GT(mid, 0.5);
    EXPECT_LT(mid, 1);
    EXPECT_FALSE(t.settled(10.5));
    // Turning back half-way starts from the current value, not a jump.
    t.animate(0, Animation::easeOut(1.0), 10.5);
    EXPECT_DOUBLE_EQ(t.value(10.5), mid);
    // The second motion counts its full second from the turn at 10.5; on the first one's schedule
    // it would have ended at 11.
    EXPECT_TRUE(t.settled(11.5));
    EXPECT_EQ(t.value(11.5), 0);
    // A repeating motion never settles and swings between its ends.
    Tween blink(1);
    blink.animate(0, Animation::easeInOut(0.45).repeatForever(true), 0);
    EXPECT_FALSE(blink.settled(100));
    // One swing takes 0.45 seconds: at 0.45 it has reached 0, and at 0.9 it is back at 1 because
    // the repeat reverses.
    EXPECT_NEAR(blink.value(0.45), 0, 1e-6);
    EXPECT_NEAR(blink.value(0.9), 1, 1e-6);
}

TEST(AnimationClock, TicksOnlyWhileHeldAndTickersLetGo)
{
    ManualTime time;
    QWidget w;
    w.resize(10, 10);
    Tween glow(0);
    // The callback returns true while frames are still wanted. It holds glow by reference, so glow
    // is declared first and destroyed last. The tween is also set moving before start(), since a
    // settled one would ask for no frames.
    Ticker ticker(&w, [&](double now) { return !glow.settled(now); });
    glow.animate(1, Animation::easeOut(0.1), time.now());
    ticker.start();
    EXPECT_TRUE(ticker.active());
    time.advance(0.05);
    EXPECT_TRUE(ticker.active());
    // 0.05 + 0.06 = 0.11 seconds, just past the 0.1 second motion, so this frame finds it settled.
    time.advance(0.06);
    EXPECT_FALSE(ticker.active()) << "a settled motion releases the clock";
    AnimationClock::shared().setManual(false);
    EXPECT_FALSE(AnimationClock::shared().running());
    {
        QObject holder;
        // Never released by hand: the holder's destruction at the end of the block is what has to
        // free the clock.
        AnimationClock::shared().hold(&holder);
        EXPECT_TRUE(AnimationClock::shared().running());
    }
    // A holder that is gone no longer keeps the clock running: the clock
    // notices on a frame of its own, however late a busy machine runs it.
    EXPECT_TRUE(QTest::qWaitFor([] { return !AnimationClock::shared().running(); }, 10000));
    // Back to manual, the state in which the destructor of `time` expects to find the clock.
    AnimationClock::shared().setManual(true);
}

TEST(FlatButton, NeverTakesFocusAndTheWholeRectangleClicks)
{
    QWidget window;
    auto *field = new QLineEdit(&window);
    auto *button = new FlatButton("ENABLE AI", FlatButton::solid(Theme::accent, Theme::mono(10, QFont::Bold)), &window);
    button->move(0, 40);
    window.show();
    window.activateWindow();
    // hasFocus() is true only in the active window, so the focus check below means nothing until
    // this succeeds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    const QSize hint = button->sizeHint();
    // Padding 14/9 around the text: the corner just inside is still the button.
    EXPECT_GE(hint.width(), QFontMetrics(Theme::mono(10, QFont::Bold)).horizontalAdvance("ENABLE AI") + 28);
    // No layout sizes the button, so it takes its hint here; the second click's corner is worked
    // out from that size.
    button->resize(hint);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(hint.width() - 2, hint.height() - 2));
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(field->hasFocus());

    // Disabled: grey text on the inset fill; checked pills fill with their colour.
    button->setEnabled(false);
    EXPECT_EQ(button->currentText(), Theme::dim);
    EXPECT_EQ(button->currentFill(), Theme::inset);
    FlatButton pill("GRID", FlatButton::pill(Theme::accent, Theme::mono(9)));
    pill.setCheckable(true);
    EXPECT_EQ(pill.currentFill(), QColor(Qt::transparent));
    pill.setChecked(true);
    EXPECT_EQ(pill.currentFill(), Theme::accent);
    EXPECT_EQ(pill.currentText(), QColor(Qt::black));
}

TEST(Symbols, EveryNameTheViewsUseHasAGlyphInTheIconFont)
{
    const QFontMetrics fm(Symbols::font(24));
    for (const char *name : {"eye.fill", "sparkles", "lock.shield.fill", "exclamationmark.triangle.fill",
                             "square.grid.2x2.fill", "xmark.circle.fill", "gearshape.fill", "moon.zzz", "scope",
                             "dot.radiowaves.left.and.right", "trash", "chevron.down", "play.fill"}) {
        const char32_t cp = Symbols::codePoint(name);
        // 0 is the answer for an unknown name, so a misspelt one stops here before the font is
        // asked.
        ASSERT_NE(cp, 0u) << name;
        // The Ucs4 form takes a whole code point, where inFont() takes one QChar and cannot reach
        // beyond U+FFFF.
        EXPECT_TRUE(fm.inFontUcs4(cp)) << name;
        EXPECT_FALSE(Symbols::pixmap(name, 16, Theme::accent).isNull()) << name;
    }
    EXPECT_EQ(Symbols::codePoint("no.such.symbol"), 0u);
    EXPECT_TRUE(Symbols::pixmap("no.such.symbol", 16, Theme::accent).isNull());
}

TEST(Glow, HaloSpreadsBeyondTheShapeAndFadesOut)
{
    QImage canvas(80, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        // The shape covers x 20 to 60 and y 10 to 30. The sample at (17, 20) lies 3 pixels left of
        // it, within the 6 given here; (2, 2) lies 18 left and 8 above.
        Glow::paintRect(p, QRectF(20, 10, 40, 20), 0, Theme::accent, 6);
    }
    const auto alpha = [&](int x, int y) { return qAlpha(canvas.pixel(x, y)); };
    EXPECT_GT(alpha(40, 20), 200);          // under the shape
    EXPECT_GT(alpha(17, 20), 0);            // just outside it
    EXPECT_LT(alpha(17, 20), alpha(40, 20));
    EXPECT_EQ(alpha(2, 2), 0);              // far away
    // pixel() undoes the premultiplied storage, so the channel compares with the accent's own
    // value.
    EXPECT_EQ(QColor(canvas.pixel(40, 20)).green(), Theme::accent.green());
}

namespace {

// The ink of `text` drawn white on black from the baseline origin (4, 30).
QRect inkOf(const std::function<void(QPainter &)> &draw)
{
    QImage img(80, 44, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setPen(Qt::white);
    draw(p);
    // Painting has to be finished before the pixels are read.
    p.end();
    // Grows into the bounding box of the bright pixels. Uniting with a null rectangle gives the
    // other one, so the first pixel needs no special case, and a blank drawing returns width 0.
    QRect ink;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) > 100)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

} // namespace

TEST(SymbolText, ArrowsAndKeySymbolsAreDrawnLargeEnoughToRead)
{
    struct Case
    {
        QString text;
        QFont font;
    };
    const Case cases[] = {
        {QStringLiteral("↔"), Theme::mono(10)},
        {QStringLiteral("⌫"), Theme::mono(9, QFont::Bold)},
    };
    for (const Case &c : cases) {
        const QRect plain = inkOf([&](QPainter &p) {
            p.setFont(c.font);
            p.drawText(QPointF(4, 30), c.text);
        });
        const QRect shown = inkOf([&](QPainter &p) { SymbolText::draw(p, QPointF(4, 30), c.text, c.font); });
        EXPECT_GE(shown.width(), 9) << c.text.toStdString();
        EXPECT_GE(shown.height(), 6) << c.text.toStdString();
        // Compares box areas: a plain box of 8 by 6 is 48, so the drawn one must exceed 72.
        EXPECT_GT(shown.width() * shown.height(), plain.width() * plain.height() * 3 / 2)
            << c.text.toStdString() << " is drawn larger than the mono face draws it";
        // The baseline is at y 30, which leaves one row for soft edges.
        EXPECT_LE(shown.bottom(), 31) << "it stands on the text's baseline";
    }
    // Around the sign, text keeps its face and the widths add up.
    const QFont f = Theme::mono(9, QFont::Bold);
    const QList<TextBlock::Run> runs = SymbolText::runs(QStringLiteral("DELETE [⌫]"), f, Qt::white);
    // An assertion, since the lines below index three runs.
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs[0].text, "DELETE [");
    EXPECT_EQ(runs[0].font, f);
    EXPECT_EQ(runs[1].text, "⌫");
    EXPECT_EQ(runs[2].text, "]");
    // The sign is measured in its own font and the remaining text in f; the sum must match the
    // width reported for the whole.
    EXPECT_NEAR(SymbolText::width(QStringLiteral("DELETE [⌫]"), f),
                QFontMetricsF(f).horizontalAdvance(QStringLiteral("DELETE []")) +
                    QFontMetricsF(SymbolText::symbolFont(f)).horizontalAdvance(QStringLiteral("⌫")),
                0.01);
}
