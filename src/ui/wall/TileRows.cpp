/*
 * Lays out and paints the two rows drawn over a camera tile's picture. For the header,
 * layoutHeader turns the tile's width and its controls into a Header of rectangles, which
 * paintHeader and paintBadge then draw without measuring the row again. The footer keeps no such
 * record: footerReadouts places its texts from the row rectangle at each paint, beginning where
 * clockRect ends. Measuring and painting share the same fonts, icon size and caption rule, so a
 * change to one of these must reach both sides. Fonts, rendered symbols and the locale are static
 * and outlive the calls.
 */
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
#include <QSet>
#include <numeric>
#include <optional>

namespace {
constexpr double capsuleH = 22;
constexpr double iconPx = 11;

// Built at the first call rather than during static initialisation, because a QFont needs the
// application object to exist. The reference stays valid for the rest of the run, and a later
// change in what Theme::mono returns is not picked up.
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
    // The key holds the colour with its alpha, so the black symbol of a lit capsule and the white
    // one of an unlit capsule are separate entries. A null pixmap is stored like any other, and
    // entries stay for the whole run.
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

// Both capsuleSize and paintCapsule ask here, which keeps the measured width and the painted
// content in step. A control without a label has no caption in any case, and one without an icon
// keeps its caption on a row of bare symbols.
bool TileRows::showsCaption(const TileRules::Control &c, bool captioned)
{
    return !c.label.isEmpty() && (captioned || c.icon.isEmpty() || c.action == TileRules::Control::Action::night);
}

// Icon, a gap of 4 if there is something on both sides of it, caption, then `pad` at either end.
// With a caption 20 wide and the default pad of 9 that gives 11 + 4 + 20 + 18 = 53; the symbol
// alone takes 29, or 21 with a pad of 5. With a pad of 0 it returns the bare content width, which
// paintCapsule uses for centring.
QSizeF TileRows::capsuleSize(const TileRules::Control &c, bool captioned, double pad)
{
    const bool label = showsCaption(c, captioned);
    double w = 0;
    if (!c.icon.isEmpty())
        w += iconPx;
    if (label)
        w += (w > 0 ? 4 : 0) + textWidth(captionFont(), c.label);
    return QSizeF(w + 2 * pad, capsuleH);
}

TileRules::Control TileRows::moreControl(bool open)
{
    return {TileRules::Control::Action::more, false, {}, QStringLiteral("ellipsis"), open, Theme::accent,
            QStringLiteral("More controls")};
}

// Tries four arrangements from the most generous down: captions and name, symbols and name,
// symbols with tight air, and last a "more" capsule with folded controls. The branch taken settles
// `air`, `captioned`, `shown` and `badgeW`; the code after it places the tag and badge, then the
// controls from the right, then the name in what remains, and the drawer last. Each part reads
// rectangles set before it, so that order matters.
TileRows::Header TileRows::layoutHeader(const CameraFeed &feed, const QList<TileRules::Control> &controls,
                                        double width, bool drawerOpen)
{
    struct Air
    {
        double side, end, gap, pad; // end: the right side
    };
    // Header items stay 8 apart however narrow the tile, and the status
    // badge 8 clear of the corner bracket (drawn 8 in from the edge): only
    // the left side and the capsules' padding tighten.
    constexpr Air roomy{18, 18, 8, 9}, tight{8, 16, 8, 5};
    constexpr double dotW = 6, drawerGap = 4;
    // Two lines of folded controls under the row still fit the shortest strip cell.
    constexpr qsizetype drawerLinesMax = 2;
    Header h;
    const double midY = 10 + capsuleH / 2;
    const QFontMetricsF fm(captionFont());
    const QSizeF tag(fm.horizontalAdvance(feed.shortCode()) + 12, fm.height() + 6);
    const double wordW = TileDecorations::badgeWidth(feed.shownStatus());
    const double noteW = feed.hasAudio() ? textWidth(plainFont(), QStringLiteral("♪")) : 0;
    const double naturalName = DeviceName::naturalWidth(feed.name(), captionFont(), iconPx);
    // A short name asks for no more than its own width: one 35 wide has a floor of 35, while one
    // 200 wide may shrink to 60 before the captions are given up.
    const double nameFloor = std::min(naturalName, 60.0);
    const auto nameBlock = [&](double nameW) { return nameW + (noteW > 0 ? noteW + roomy.gap : 0); };

    // Each capsule is counted with one gap after it, so the sum already holds the space between
    // the last capsule and the badge.
    const auto rowWidth = [&](const QList<TileRules::Control> &list, bool captioned, const Air &air) {
        double w = 0;
        for (const auto &c : list)
            w += capsuleSize(c, captioned, air.pad).width() + air.gap;
        return w;
    };
    // Room between the tag and the controls once everything else is placed.
    const auto spare = [&](double controlsW, const Air &air, double badgeW) {
        return width - air.side - air.end - tag.width() - air.gap - controlsW - badgeW;
    };

    // The folded controls in lines as wide as the tile allows, by index;
    // empty when one capsule alone is wider than that.
    const auto drawerLines = [&](const QList<TileRules::Control> &folded, const Air &air) {
        // Below the corner bracket's reach: the drawer may use both sides alike.
        const double room = width - 2 * air.side;
        // Greedy filling in list order. A new line starts `used` at minus one gap so that its
        // first capsule adds just its width: with a room of 100 and capsules 21 wide, `used` runs
        // 21, 46, 71, 96, and the fifth capsule would reach 121 and opens a second line. An empty
        // list gives no lines, the same answer as a capsule that is too wide, and the step search
        // refuses both.
        QList<QList<qsizetype>> lines;
        double used = 0;
        for (qsizetype i = 0; i < folded.size(); ++i) {
            const double w = capsuleSize(folded[i], false, air.pad).width();
            if (w > room)
                return QList<QList<qsizetype>>();
            if (lines.isEmpty() || used + drawerGap + w > room)
                lines.append(QList<qsizetype>()), used = -drawerGap;
            used += drawerGap + w;
            lines.last() << i;
        }
        return lines;
    };

    Air air = roomy;
    bool captioned = true;
    double nameW = 0;
    QList<TileRules::Control> shown = controls;
    double badgeW = wordW;
    // The test asks for the name's floor and the audio note together; nameBlock(0) is the note's
    // share alone, so subtracting it leaves what the name itself may take. With a room of 100 and
    // no note, a name 130 wide gets 100.
    if (const double room = spare(rowWidth(controls, true, roomy), roomy, wordW); room >= nameBlock(nameFloor)) {
        nameW = std::min(naturalName, room - nameBlock(0));
    } else if (const double bare = spare(rowWidth(controls, false, roomy), roomy, wordW);
               bare >= nameBlock(nameFloor)) {
        captioned = false;
        nameW = std::min(naturalName, bare - nameBlock(0));
    } else if (spare(rowWidth(controls, false, tight), tight, wordW) >= 0) {
        // Tighter air before the name goes (it then takes what is left).
        captioned = false;
        air = tight;
    } else {
        captioned = false;
        air = tight;
        const TileRules::Control more = moreControl(drawerOpen);
        // The "more" capsule takes room as soon as one control folds, so each step below starts
        // its sum with this width.
        const double moreW = capsuleSize(more, false, air.pad).width() + air.gap;
        using A = TileRules::Control::Action;
        // What stays out the longest: the night pill, whose state shows
        // nowhere else, then the zoom level, the fill pill and the zoom steps;
        // the layer chips and the expand control fold first, from the row's end.
        const auto rank = [](A a) {
            switch (a) {
            case A::night: return 0;
            case A::resetZoom: return 1;
            case A::fill: return 2;
            case A::zoomOut:
            case A::zoomIn: return 3;
            default: return 4;
            }
        };
        // Indexes into `controls`, first to fold at the front: higher rank first, and within a
        // rank the later position first. The ten controls of a primary tile give 9, 6, 5, 4, 3
        // (expand, then the chips from the right), 2, 0 (zoom in, zoom out), 7 (fill), 1 (zoom
        // level) and 8 (night).
        QList<qsizetype> dropOrder(controls.size());
        std::iota(dropOrder.begin(), dropOrder.end(), 0);
        std::stable_sort(dropOrder.begin(), dropOrder.end(), [&](qsizetype a, qsizetype b) {
            return rank(controls[a].action) != rank(controls[b].action) ? rank(controls[a].action) > rank(controls[b].action)
                                                                         : a > b;
        });
        // The night pill's caption says all its moon says: narrower, it goes without the moon.
        QList<TileRules::Control> compact = controls;
        // Changed in place and not reordered, so an index means the same control in `compact` and
        // in `controls`.
        for (TileRules::Control &c : compact)
            if (c.action == A::night)
                c.icon.clear();
        // One order of giving way at every width: the layer chips and the
        // expand control, the zoom steps, the night pill's moon, the fill pill
        // and the zoom level; then the status word (its dot stays) and at
        // last the night pill. The first step that fits is taken.
        struct Step
        {
            const QList<TileRules::Control> *list;
            double badge;
            qsizetype folds;
        };
        const auto ranked = [&](int least) {
            return std::count_if(controls.begin(), controls.end(),
                                 [&](const TileRules::Control &c) { return rank(c.action) >= least; });
        };
        // With ten controls these are 7 and 9, which gives twelve steps: folds 1 to 7 with the
        // full list, 7 to 9 with the moonless night pill, 9 and 10 with the dot in place of the
        // status word. The boundary counts 7 and 9 come up twice on purpose: the second time the
        // same controls are folded, but the moon or the word has been given up.
        const qsizetype early = ranked(3), allButNight = ranked(1);
        QList<Step> steps;
        for (qsizetype f = 1; f <= early; ++f)
            steps << Step{&controls, wordW, f};
        for (qsizetype f = early; f <= allButNight; ++f)
            steps << Step{&compact, wordW, f};
        for (qsizetype f = allButNight; f <= controls.size(); ++f)
            steps << Step{&compact, double(dotW), f};
        // An empty optional means that no step fitted, while an empty set means that the last step
        // fitted with every control folded. The two lead to different rows, so the set's size
        // cannot stand in for the optional.
        std::optional<QSet<qsizetype>> kept;
        const QList<TileRules::Control> *list = &controls;
        for (const Step &step : steps) {
            // Without layer chips, expand control or zoom steps `early` is 0, and the second loop
            // would begin with a step that folds nothing yet still pays for the "more" capsule.
            if (step.folds == 0)
                continue;
            QSet<qsizetype> out;
            for (qsizetype i = 0; i < controls.size(); ++i)
                out << i;
            for (qsizetype k = 0; k < step.folds; ++k)
                out.remove(dropOrder[k]);
            double used = moreW;
            QList<TileRules::Control> folded;
            for (qsizetype i = 0; i < controls.size(); ++i) {
                if (out.contains(i))
                    used += capsuleSize((*step.list)[i], false, air.pad).width() + air.gap;
                else
                    folded << (*step.list)[i];
            }
            // A step has to hold twice: the row itself must fit, and the controls it folds must go
            // into a drawer of one or two lines. Folding more frees the row but fills the drawer.
            const qsizetype lines = drawerLines(folded, air).size();
            if (spare(used, air, step.badge) >= 0 && lines > 0 && lines <= drawerLinesMax) {
                kept = out;
                list = step.list;
                badgeW = step.badge;
                break;
            }
        }
        shown.clear();
        // Walks the chosen list in its own order, so the visible and the folded controls both keep
        // their left-to-right order whatever order they were dropped in.
        for (qsizetype i = 0; i < list->size(); ++i)
            (kept && kept->contains(i) ? shown : h.folded) << (*list)[i];
        if (kept) {
            shown << more;
        } else {
            // Narrower still (a spotlight strip of many cameras) the tag and
            // the status dot are all; a tap makes the camera primary, controls and all.
            shown.clear(), h.folded = controls, badgeW = spare(0, air, dotW) >= 0 ? dotW : 0;
        }
    }

    h.tag = QRectF(air.side, midY - tag.height() / 2, tag.width(), tag.height());
    const double right = width - air.end;
    if (badgeW > 0)
        h.badge = QRectF(right - badgeW, midY - 8, badgeW, 16);
    // The exact comparison of doubles holds because `badgeW` is a plain copy of `wordW`, the dot's
    // width or 0, not a computed value.
    h.badgeWord = badgeW == wordW;
    // `cx` is the right edge of the next capsule. Without a badge the added and subtracted gap
    // cancel out, and the row ends at `right`. With the badge at 400 and capsules 21 wide, the
    // last one covers 371 to 392 and the one before it ends at 363; prepending restores the
    // reading order.
    double cx = (badgeW > 0 ? h.badge.left() : right + air.gap) - air.gap;
    for (qsizetype i = shown.size() - 1; i >= 0; --i) {
        const double w = capsuleSize(shown[i], captioned, air.pad).width();
        h.controls.prepend({shown[i], QRectF(cx - w, midY - capsuleH / 2, w, capsuleH), captioned});
        cx -= w + air.gap;
    }
    const double x = h.tag.right() + air.gap;
    // The tight and the folding branches leave the name at zero. The room is read from the
    // capsules and badge already placed, so this has to follow the loop above.
    if (nameW == 0) {
        // Whatever room the controls leave, when it holds the name's floor.
        const double end = h.controls.isEmpty() ? (badgeW > 0 ? h.badge.left() : right + air.gap)
                                                : h.controls.first().rect.left();
        const double room = end - air.gap - x;
        if (room >= nameBlock(nameFloor))
            nameW = std::min(naturalName, room - nameBlock(0));
    }
    h.name = QRectF(x, midY - 8, nameW, 16);
    if (noteW > 0 && nameW > 0)
        h.note = QRectF(h.name.right() + roomy.gap, midY - 8, noteW, 16);
    h.row = QRectF(0, 0, width, headerHeight());

    // The "more" capsule was appended last, so looking at the last control is enough. It must be
    // looked at before the drawer's capsules join the list. On a row reduced to tag and dot there
    // is no such capsule, and the drawer stays shut though `folded` is full.
    const bool hasMore = !h.controls.isEmpty() && h.controls.last().control.action == TileRules::Control::Action::more;
    if (drawerOpen && hasMore && !h.folded.isEmpty()) {
        // The folded controls, right-aligned under the "more" capsule, in rows
        // as wide as the tile allows; their tooltips still name them.
        const double top = 10 + capsuleH + 6 + drawerGap;
        // Splits with the same `air` the step search used, so the drawer gets the one or two lines
        // that were accepted there.
        const QList<QList<qsizetype>> lines = drawerLines(h.folded, air);
        QList<Placed> drawer;
        for (qsizetype l = 0; l < lines.size(); ++l) {
            double dx = width - air.side;
            QList<Placed> line;
            for (qsizetype k = lines[l].size() - 1; k >= 0; --k) {
                const auto &c = h.folded[lines[l][k]];
                const double w = capsuleSize(c, false, air.pad).width();
                line.prepend({c, QRectF(dx - w, top + l * (capsuleH + drawerGap), w, capsuleH), false});
                dx -= w + drawerGap;
            }
            drawer << line;
        }
        // Starts as a null rectangle, which united() ignores, so the box spans just the capsules
        // and not the tile's origin.
        QRectF box;
        for (const Placed &p : drawer)
            box = box.united(p.rect);
        h.drawer = box.adjusted(-drawerGap, -drawerGap, drawerGap, drawerGap);
        // The drawer's capsules join the row's own, so paintHeader draws them in the same loop and
        // a hit test over `controls` finds them too.
        h.controls << drawer;
        // Grows the row to cover the drawer and one unit below it: with one line the capsules span
        // 42 to 64, the backing ends at 68 and the row at 69. From here `row` may be taller than
        // headerHeight().
        h.row = h.row.united(QRectF(0, 0, width, h.drawer.bottom() + 1));
    }
    return h;
}

void TileRows::paintCapsule(QPainter &p, const QRectF &r, const TileRules::Control &c, bool captioned)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The symbols are rendered at twice their size: scale them down smoothly
    // or thin strokes (the zoom signs) drop out.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    if (c.lit) {
        // The glow: the colour at half strength fading out over 6 px.
        for (int k = 3; k >= 1; --k) {
            // Three nested shapes, the widest first: grown by 6, 4 and 2 with alphas of about
            // 0.08, 0.17 and 0.25. They overlap, so right beside the capsule the glow adds up to
            // about 0.43.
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
    const bool label = showsCaption(c, captioned);
    // Content centred: the capsule's padding may be the tight one.
    double x = r.center().x() - (capsuleSize(c, captioned, 0).width()) / 2;
    if (!c.icon.isEmpty()) {
        const int px = int(iconPx);
        const QPixmap icon = symbol(c.icon, px * 2, content);
        if (!icon.isNull())
            p.drawPixmap(QRectF(x, r.center().y() - iconPx / 2, iconPx, iconPx), icon, icon.rect());
        // Advances even if the pixmap was null, which keeps the caption where capsuleSize reckoned
        // with it. The 4 is the same gap as there and has to change with it.
        x += iconPx + 4;
    }
    if (label) {
        p.setFont(captionFont());
        p.setPen(content);
        drawTextAt(p, QRectF(x, r.top(), r.right() - x, r.height()), c.label);
    }
    p.restore();
}

// Draws the dot part alone, at the given opacity; paintHeader draws the word. It works on any
// badge that is not empty, so the dot remains on a row that has lost the word.
void TileRows::paintBadge(QPainter &p, const Header &h, const CameraFeed &feed, double badgeOpacity)
{
    if (h.badge.isEmpty())
        return;
    TileDecorations::paintBadge(p, h.badge.left(), h.badge.center().y(), feed.shownStatus(), badgeOpacity,
                                TileDecorations::dot);
}

void TileRows::paintHeader(QPainter &p, const Header &h, const CameraFeed &feed)
{
    // Takes the height from headerHeight() and not from `row`, which an open drawer makes taller;
    // otherwise the gradient would stretch down over the picture.
    const QRectF band(0, 0, h.row.width(), headerHeight());
    QLinearGradient g(band.topLeft(), band.bottomLeft());
    g.setColorAt(0, QColor(0, 0, 0, int(0.75 * 255)));
    g.setColorAt(1, Qt::transparent);
    p.fillRect(band, g);
    // Painted before the controls, since the drawer's capsules are among them and would end up
    // under this backing. The radius is the capsule's own 11 plus the 4 around it, so the curves
    // run parallel.
    if (!h.drawer.isEmpty()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath backing;
        backing.addRoundedRect(h.drawer, capsuleH / 2 + 4, capsuleH / 2 + 4);
        p.fillPath(backing, QColor(0, 0, 0, int(0.6 * 255)));
        p.restore();
    }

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
        paintCapsule(p, c.rect, c.control, c.captioned);
    if (h.badgeWord && !h.badge.isEmpty())
        TileDecorations::paintBadge(p, h.badge.left(), h.badge.center().y(), feed.shownStatus(), 0, TileDecorations::word);
}

QString TileRows::stamp(const QDateTime &now)
{
    static const QLocale locale = QLocale::system();
    return locale.toString(now, QStringLiteral("HH:mm:ss"));
}

// Measured from a fixed sample and not from the current time, so the rectangle stays the same from
// second to second. footerReadouts starts 12 to the right of it.
QRectF TileRows::clockRect(const QRectF &row)
{
    return QRectF(row.left() + 10, row.top() + 10, textWidth(plainFont(), QStringLiteral("00:00:00")) + 2,
                  row.height() - 20);
}

// Paints the digits without any background, so the picture and footer beneath must be drawn again
// first, or the new time lands on the old one.
void TileRows::paintClock(QPainter &p, const QRectF &row, const QDateTime &now)
{
    p.setFont(plainFont());
    QColor c = Theme::accent;
    c.setAlphaF(0.9f);
    p.setPen(c);
    drawTextAt(p, clockRect(row), stamp(now));
}

// The colours are needed because the figures are rounded: a motion of 0.18 and one of 0.185 both
// read "MOT 18%", but only the second is red. The row's width and the primary tag also change the
// footer and are not part of this text, so a cache has to watch them separately.
QString TileRows::footerText(const CameraFeed &feed)
{
    const TileRules::Readout motion = TileRules::motionReadout(feed.motion());
    QStringList parts{feed.resolution()};
    if (const auto rate = TileRules::rateText(feed.shownStatus(), feed.fps()))
        parts << *rate;
    parts << motion.text << motion.color.name();
    if (feed.hasAudio()) {
        const TileRules::Readout audio = TileRules::audioReadout(feed.audioDB());
        parts << audio.text << audio.color.name();
    }
    return parts.join(QLatin1Char('\n'));
}

QList<TileRows::Placement> TileRows::footerReadouts(const QRectF &row, const CameraFeed &feed, bool isPrimary)
{
    const QRectF clock = clockRect(row);
    double x = clock.right() + 12;
    double limit = row.right() - 10;
    // Keeps the "PRIMARY" tag's place free: its text plus 10 of padding, as paintFooter sizes it,
    // and 12 of distance. Font and padding must stay equal in both.
    if (isPrimary) {
        const QFontMetricsF fm(Theme::mono(9, QFont::Bold));
        limit -= fm.horizontalAdvance(QStringLiteral("PRIMARY")) + 10 + 12;
    }
    const TileRules::Readout motion = TileRules::motionReadout(feed.motion());
    struct Item
    {
        QString text;
        QColor colour;
        bool always;
    };
    QList<Item> items{{feed.resolution(), Theme::dim, false}};
    if (const auto rate = TileRules::rateText(feed.shownStatus(), feed.fps()))
        items.append({*rate, Theme::dim, false});
    items.append({motion.text, motion.color, true});
    if (feed.hasAudio()) {
        const TileRules::Readout audio = TileRules::audioReadout(feed.audioDB());
        items.append({audio.text, audio.color, true});
    }
    // Starting at -12 cancels the gap counted after the last item, so three texts of 40 need 144
    // and not 156.
    const auto needed = [&] {
        double w = -12;
        for (const Item &i : items)
            w += textWidth(plainFont(), i.text) + 12;
        return w;
    };
    // A narrow tile lets the resolution go, then the frame rate: the motion
    // and sound figures stay, and no read-out is ever cut in half.
    for (qsizetype k = 0; k < items.size() && x + needed() > limit;)
        if (items[k].always)
            ++k;
        else
            items.removeAt(k);
    QList<Placement> out;
    // When even the lasting figures do not fit, the loop stops at the first one that would cross
    // the limit, so the sound is left out before the motion.
    for (const Item &i : std::as_const(items)) {
        const double w = textWidth(plainFont(), i.text);
        if (x + w > limit)
            break;
        out.append({i.text, i.colour, QRectF(x, clock.top(), w + 1, clock.height())});
        x += w + 12;
    }
    return out;
}

void TileRows::paintFooter(QPainter &p, const QRectF &row, const CameraFeed &feed, bool isPrimary)
{
    QLinearGradient g(row.topLeft(), row.bottomLeft());
    g.setColorAt(0, Qt::transparent);
    g.setColorAt(1, QColor(0, 0, 0, int(0.75 * 255)));
    p.fillRect(row, g);

    p.setFont(plainFont());
    for (const Placement &r : footerReadouts(row, feed, isPrimary)) {
        p.setPen(r.colour);
        drawTextAt(p, r.rect, r.text);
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
