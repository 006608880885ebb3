#include "ui/wall/TileRows.h"
#include "feeds/CameraFeed.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include "ui/wall/DeviceName.h"
#include "ui/wall/TileDecorations.h"
#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr double capsuleH = 22;
constexpr double iconPx = 11;

const QFont &captionFont()
{
    static const QFont f = Theme::mono(10, QFont::Bold);
    return f;
}
const QFont &plainFont()
{
    static const QFont f = Theme::mono(10);
    return f;
}
// Symbols are drawn from a font; render each name, size and colour once.
QPixmap symbol(const QString &name, int px, const QColor &colour)
{
    static QHash<QString, QPixmap> cache;
    const QString key = name + QLatin1Char('/') + QString::number(px) + QLatin1Char('/') + colour.name(QColor::HexArgb);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, Symbols::pixmap(name, px, colour));
    return *it;
}

double textWidth(const QFont &f, const QString &s)
{
    return QFontMetricsF(f).horizontalAdvance(s);
}
void drawTextAt(QPainter &p, const QRectF &r, const QString &s, Qt::Alignment a = Qt::AlignVCenter | Qt::AlignLeft)
{
    p.drawText(r, int(a) | Qt::TextSingleLine, s);
}
} // namespace

double TileRows::headerHeight()
{
    return 10 + capsuleH + 10;
}

double TileRows::footerHeight()
{
    return 10 + QFontMetricsF(plainFont()).height() + 10;
}

QSizeF TileRows::capsuleSize(const TileRules::Control &c)
{
    double w = 0;
    if (!c.icon.isEmpty())
        w += iconPx;
    if (!c.label.isEmpty())
        w += (w > 0 ? 4 : 0) + textWidth(captionFont(), c.label);
    return QSizeF(w + 18, capsuleH);
}

TileRows::Header TileRows::layoutHeader(const CameraFeed &feed, const QList<TileRules::Control> &controls,
                                        double width)
{
    constexpr double gap = 8, rowGap = 6, side = 18;
    Header h;
    const double midY = 10 + capsuleH / 2;
    const QFontMetricsF fm(captionFont());
    double x = side;
    const QSizeF tag(fm.horizontalAdvance(feed.shortCode()) + 12, fm.height() + 6);
    h.tag = QRectF(x, midY - tag.height() / 2, tag.width(), tag.height());
    x = h.tag.right() + gap;

    const double right = width - side;
    const double badgeW = TileDecorations::badgeWidth(feed.status());
    h.badge = QRectF(right - badgeW, midY - 8, badgeW, 16);

    QList<QSizeF> sizes;
    double total = 0;
    for (const auto &c : controls) {
        sizes << capsuleSize(c);
        total += sizes.last().width() + gap;
    }
    const double noteW = feed.hasAudio() ? textWidth(plainFont(), QStringLiteral("♪")) : 0;
    const double naturalName = DeviceName::naturalWidth(feed.name(), captionFont(), iconPx);
    const double nameFloor = std::min(naturalName, 60.0) + (noteW > 0 ? noteW + gap : 0);

    // Everything on one row when it fits; otherwise the controls flow onto
    // rows of their own under it, right-aligned, so nothing overlaps.
    double controlsLeft = h.badge.left() - gap;
    int rows = 1;
    if (x + nameFloor + total <= h.badge.left() - gap + 0.5) {
        double cx = h.badge.left() - gap;
        for (qsizetype i = controls.size() - 1; i >= 0; --i) {
            h.controls.prepend({controls[i], QRectF(cx - sizes[i].width(), midY - capsuleH / 2, sizes[i].width(),
                                                    capsuleH)});
            cx -= sizes[i].width() + gap;
        }
        controlsLeft = cx + gap;
    } else {
        QList<QList<int>> lines;
        double used = 0;
        for (int i = 0; i < controls.size(); ++i) {
            const double w = sizes[i].width();
            if (lines.isEmpty() || (used > 0 && used + gap + w > right - side))
                lines.append(QList<int>()), used = 0;
            used += (used > 0 ? gap : 0) + w;
            lines.last().append(i);
        }
        for (int l = 0; l < lines.size(); ++l) {
            const double y = 10 + (l + 1) * (capsuleH + rowGap);
            double cx = right;
            for (qsizetype k = lines[l].size() - 1; k >= 0; --k) {
                const int i = lines[l][k];
                h.controls.prepend({controls[i], QRectF(cx - sizes[i].width(), y, sizes[i].width(), capsuleH)});
                cx -= sizes[i].width() + gap;
            }
        }
        // prepend per line reversed the line order: restore table order.
        std::stable_sort(h.controls.begin(), h.controls.end(), [](const Placed &a, const Placed &b) {
            return a.rect.top() < b.rect.top() || (a.rect.top() == b.rect.top() && a.rect.left() < b.rect.left());
        });
        rows += int(lines.size());
    }
    h.row = QRectF(0, 0, width, 10 + rows * capsuleH + (rows - 1) * rowGap + 10);

    const double nameRoom = std::max(0.0, controlsLeft - gap - x - (noteW > 0 ? noteW + gap : 0));
    const double nameW = std::min(nameRoom, naturalName);
    h.name = QRectF(x, midY - 8, nameW, 16);
    if (noteW > 0)
        h.note = QRectF(h.name.right() + (nameW > 0 ? gap : 0), midY - 8, noteW, 16);
    return h;
}

void TileRows::paintCapsule(QPainter &p, const QRectF &r, const TileRules::Control &c)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    if (c.lit) {
        // The glow: the colour at half strength fading out over 6 px.
        for (int k = 3; k >= 1; --k) {
            QColor g = c.color;
            g.setAlphaF(float(0.5 / 3.0 * (4 - k) / 2));
            QPainterPath halo;
            const double grow = 2.0 * k;
            halo.addRoundedRect(r.adjusted(-grow, -grow, grow, grow), r.height() / 2 + grow, r.height() / 2 + grow);
            p.fillPath(halo, g);
        }
        p.fillPath(capsule, c.color);
    } else {
        p.fillPath(capsule, QColor(0, 0, 0, int(0.78 * 255)));
        p.setPen(QPen(QColor(255, 255, 255, 128), 1));
        p.drawPath(capsule);
    }
    const QColor content = c.lit ? QColor(Qt::black) : QColor(Qt::white);
    double x = r.left() + 9;
    if (!c.icon.isEmpty()) {
        const int px = int(iconPx);
        const QPixmap icon = symbol(c.icon, px * 2, content);
        if (!icon.isNull())
            p.drawPixmap(QRectF(x, r.center().y() - iconPx / 2, iconPx, iconPx), icon, icon.rect());
        x += iconPx + 4;
    }
    if (!c.label.isEmpty()) {
        p.setFont(captionFont());
        p.setPen(content);
        drawTextAt(p, QRectF(x, r.top(), r.right() - x, r.height()), c.label);
    }
    p.restore();
}

void TileRows::paintBadge(QPainter &p, const Header &h, const CameraFeed &feed, double badgeOpacity)
{
    TileDecorations::paintBadge(p, h.badge.left(), h.badge.center().y(), feed.status(), badgeOpacity,
                                TileDecorations::dot);
}

void TileRows::paintHeader(QPainter &p, const Header &h, const CameraFeed &feed)
{
    QLinearGradient g(h.row.topLeft(), h.row.bottomLeft());
    g.setColorAt(0, QColor(0, 0, 0, int(0.75 * 255)));
    g.setColorAt(1, Qt::transparent);
    p.fillRect(h.row, g);

    p.fillRect(h.tag, Theme::accent);
    p.setFont(captionFont());
    p.setPen(Qt::black);
    drawTextAt(p, h.tag, feed.shortCode(), Qt::AlignCenter);

    if (h.name.width() > 0)
        DeviceName::paint(p, h.name, feed.name(), captionFont(), Theme::text, iconPx);
    if (!h.note.isEmpty()) {
        p.setFont(plainFont());
        p.setPen(Theme::dim);
        drawTextAt(p, h.note, QStringLiteral("♪"));
    }
    for (const Placed &c : h.controls)
        paintCapsule(p, c.rect, c.control);
    TileDecorations::paintBadge(p, h.badge.left(), h.badge.center().y(), feed.status(), 0, TileDecorations::word);
}

QString TileRows::stamp(const QDateTime &now)
{
    static const QLocale locale = QLocale::system();
    return locale.toString(now, QStringLiteral("HH:mm:ss"));
}

QRectF TileRows::clockRect(const QRectF &row)
{
    return QRectF(row.left() + 10, row.top() + 10, textWidth(plainFont(), QStringLiteral("00:00:00")) + 2,
                  row.height() - 20);
}

void TileRows::paintClock(QPainter &p, const QRectF &row, const QDateTime &now)
{
    p.setFont(plainFont());
    QColor c = Theme::accent;
    c.setAlphaF(0.9f);
    p.setPen(c);
    drawTextAt(p, clockRect(row), stamp(now));
}

void TileRows::paintFooter(QPainter &p, const QRectF &row, const CameraFeed &feed, bool isPrimary)
{
    QLinearGradient g(row.topLeft(), row.bottomLeft());
    g.setColorAt(0, Qt::transparent);
    g.setColorAt(1, QColor(0, 0, 0, int(0.75 * 255)));
    p.fillRect(row, g);

    const QRectF clock = clockRect(row);
    p.setFont(plainFont());

    double x = clock.right() + 12;
    double limit = row.right() - 10;
    if (isPrimary) {
        const QFontMetricsF fm(Theme::mono(9, QFont::Bold));
        limit -= fm.horizontalAdvance(QStringLiteral("PRIMARY")) + 10 + 12;
    }
    const auto item = [&](const QString &text, const QColor &colour) {
        const double w = textWidth(plainFont(), text);
        // A narrow tile shows the read-outs that fit whole, never half of one.
        if (x + w > limit) {
            x = limit + 1;
            return;
        }
        p.setPen(colour);
        drawTextAt(p, QRectF(x, clock.top(), w + 1, clock.height()), text);
        x += w + 12;
    };
    item(feed.resolution(), Theme::dim);
    item(TileRules::fpsText(feed.fps()), Theme::dim);
    const TileRules::Readout motion = TileRules::motionReadout(feed.motion());
    item(motion.text, motion.color);
    if (feed.hasAudio()) {
        const TileRules::Readout audio = TileRules::audioReadout(feed.audioDB());
        item(audio.text, audio.color);
    }
    if (isPrimary) {
        const QFont f = Theme::mono(9, QFont::Bold);
        const QFontMetricsF fm(f);
        const QSizeF s(fm.horizontalAdvance(QStringLiteral("PRIMARY")) + 10, fm.height() + 4);
        const QRectF tag(row.right() - 10 - s.width(), row.center().y() - s.height() / 2, s.width(), s.height());
        p.fillRect(tag, Theme::amber);
        p.setFont(f);
        p.setPen(Qt::black);
        drawTextAt(p, tag, QStringLiteral("PRIMARY"), Qt::AlignCenter);
    }
}
