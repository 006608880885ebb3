/*
 * Builds the text blocks, rows, buttons and animated widgets that the first-run pages are made of.
 * Dots and previews share a pattern: a state change sets tweens against the shared animation clock
 * and starts a ticker, painting or placing reads the tweens at a clock time, and the ticker's
 * callback says whether another frame is needed. PreviewRow places its PreviewCells and slides
 * them; a cell fades itself in or out and deletes itself after leaving, so the row holds guarded
 * pointers. Size methods and paint code repeat the same measures and have to change together.
 */
#include "ui/shell/OnboardingParts.h"
#include "feeds/CameraFeed.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/SymbolText.h"
#include "ui/kit/TextBlock.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Ticker.h"
#include "ui/wall/TileDecorations.h"
#include "ui/wall/VideoGeometry.h"
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

double now()
{
    return AnimationClock::shared().now();
}

QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

} // namespace

namespace OnboardingParts {

QFont serif(qreal size)
{
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Serif"), QStringLiteral("Noto Serif")});
    font.setStyleHint(QFont::Serif);
    // QFont does not accept a pixel size of 0 or less, so tiny sizes become 1; 46.6 is rounded to
    // 47.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(QFont::DemiBold);
    font.setItalic(true);
    return font;
}

TextBlock *kicker(const QString &text)
{
    auto *t = new TextBlock(text, Theme::mono(10, QFont::Bold), withAlpha(Theme::accent, 0.85));
    t->setTracking(4);
    t->setObjectName(QStringLiteral("kicker"));
    return t;
}

// Sets one headline in three runs, where just the middle one uses the serif italic; first and tail
// may be empty.
TextBlock *display(const QString &first, const QString &serifPart, const QString &tail, qreal size,
                   const QColor &colour)
{
    const QFont plain = Theme::body(size, QFont::DemiBold);
    auto *t = new TextBlock;
    t->setRuns({{first, plain, colour}, {serifPart, serif(size), colour}, {tail, plain, colour}});
    t->setTracking(-0.5);
    t->setLineSpacing(4);
    t->setObjectName(QStringLiteral("display"));
    return t;
}

TextBlock *lede(const QString &text)
{
    auto *t = new TextBlock(text, Theme::body(19), Theme::dim);
    t->setLineSpacing(6);
    t->setMaximumTextWidth(640);
    t->setObjectName(QStringLiteral("lede"));
    return t;
}

TextBlock *statusLine(const QString &text, const QColor &colour)
{
    auto *t = new TextBlock(text, Theme::mono(9, QFont::Bold), colour);
    t->setTracking(1.5);
    return t;
}

QWidget *shortcutRow(const QString &key, const QString &label)
{
    // The key cap: at least 26 wide, padded 3 and 5, green at 0.9.
    class KeyCap final : public QWidget
    {
    public:
        explicit KeyCap(const QString &key) : key(key) { setFixedSize(sizeHint()); }
        QSize sizeHint() const override
        {
            const QFontMetricsF fm(Theme::mono(10, QFont::Bold));
            // A single letter narrower than 26 gives a cap 36 wide, 26 plus 5 on each side; longer
            // text widens the cap once it passes 26.
            return QSize(int(std::ceil(std::max<qreal>(26, fm.horizontalAdvance(key)))) + 10,
                         int(std::ceil(fm.height())) + 6);
        }
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.fillRect(rect(), withAlpha(Theme::accent, 0.9));
            p.setFont(Theme::mono(10, QFont::Bold));
            p.setPen(Qt::black);
            p.drawText(rect(), Qt::AlignCenter, key);
        }
        QString key;
    };
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("shortcut ") + key);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *text = new TextBlock;
    text->setRuns(SymbolText::runs(label.toUpper(), Theme::mono(10), Theme::dim));
    text->setTracking(1);
    // The label's first line shares the cap's baseline: both are set in the
    // same mono size, the cap's text centred in its padding.
    const QFontMetricsF fm(Theme::mono(10, QFont::Bold));
    auto *cap = new KeyCap(key);
    const qreal capBaseline = (cap->height() - fm.height()) / 2 + fm.ascent();
    // A larger sign in the label lowers its baseline: then the cap moves down.
    const int drop = int(std::lround(capBaseline - text->firstBaseline()));
    for (QWidget *w : {static_cast<QWidget *>(cap), static_cast<QWidget *>(text)}) {
        auto *column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // The part with the higher baseline is pushed down. A cap baseline of 12 and a label
        // baseline of 9 give a drop of 3, all above the label; 12 and 14 give -2, so the cap gets
        // 2.
        column->addSpacing(std::max(0, w == text ? drop : -drop));
        column->addWidget(w);
        column->addStretch(1);
        layout->addLayout(column);
    }
    layout->addStretch(1);
    return row;
}

} // namespace OnboardingParts

// ---- StepDots ------------------------------------------------------------------

StepDots::StepDots(int count, QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    for (int i = 0; i < count; ++i)
        m_dots << Tween(i == 0 ? 1 : 0);
    m_ticker = new Ticker(this, [this](double t) {
        for (const Tween &d : std::as_const(m_dots))
            if (!d.settled(t))
                return true;
        return false;
    });
}

void StepDots::setCurrent(int index, const Animation &motion)
{
    m_current = index;
    // One time for all dots, so the old one fades in step with the new one.
    const double t = now();
    for (int i = 0; i < m_dots.size(); ++i)
        m_dots[i].animate(i == index ? 1 : 0, motion, t);
    m_ticker->start();
}

double StepDots::presence(int i, double t) const
{
    return m_dots.value(i).value(t);
}

// Each dot is 6 wide with gaps of 8, plus 1 at both ends. Five dots give 30 + 32 + 2 = 64; a lit
// last dot is centred at 60 and reaches 63.75.
QSize StepDots::sizeHint() const
{
    // Room for the enlarged dot at either end.
    return QSize(int(m_dots.size()) * 6 + (int(m_dots.size()) - 1) * 8 + 2, 10);
}

void StepDots::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double t = now();
    const QColor off = withAlpha(Theme::dim, 0.3);
    for (int i = 0; i < m_dots.size(); ++i) {
        const double k = m_dots[i].value(t);
        // A spring can overshoot 1. The colour is held between its two ends, since an alpha beyond
        // 1 would be invalid; the radius below keeps the raw value and so shows the bounce.
        const double mix = std::clamp(k, 0.0, 1.0);
        const QColor c = QColor::fromRgbF(off.redF() + (Theme::accent.redF() - off.redF()) * mix,
                                          off.greenF() + (Theme::accent.greenF() - off.greenF()) * mix,
                                          off.blueF() + (Theme::accent.blueF() - off.blueF()) * mix,
                                          off.alphaF() + (1 - off.alphaF()) * mix);
        const double r = 3 * (1 + 0.25 * k);
        p.setBrush(c);
        p.drawEllipse(QPointF(1 + 3 + i * 14, height() / 2.0), r, r);
    }
}

// ---- ContinueButton -----------------------------------------------------------

namespace {
const QString returnGlyph = QStringLiteral("⏎");
const QString enterText = QStringLiteral("ENTER");
QFont glyphFont()
{
    return Theme::body(10, QFont::Bold);
}
QFont enterFont()
{
    return Theme::tracked(Theme::mono(8, QFont::Bold), 1);
}
} // namespace

ContinueButton::ContinueButton(const QString &label, QWidget *parent)
    : FlatButton(label, FlatButton::solid(Theme::accent, Theme::mono(11, QFont::Bold), 2), parent)
{
    Look l = look();
    l.padding = QMarginsF(18, 9, 18, 9);
    setLook(l);
}

// Chip width is 6 + glyph + 3 + word + 6. paintFace() places the glyph and the word with these
// same numbers, so a change here has to be made there too.
QSizeF ContinueButton::chipSize() const
{
    const QFontMetricsF g(glyphFont()), e(enterFont());
    return {6 + g.horizontalAdvance(returnGlyph) + 3 + e.horizontalAdvance(enterText) + 6,
            3 + std::max(g.height(), e.height()) + 3};
}

QSizeF ContinueButton::faceSize() const
{
    const QFontMetricsF fm(Theme::tracked(look().font, look().tracking));
    const QSizeF chip = chipSize();
    return {fm.horizontalAdvance(text()) + 10 + chip.width(), std::max(fm.height(), chip.height())};
}

void ContinueButton::paintFace(QPainter &p, const QRectF &content)
{
    const QFont label = Theme::tracked(look().font, look().tracking);
    const QFontMetricsF fm(label);
    const QSizeF face = faceSize();
    qreal x = content.left() + (content.width() - face.width()) / 2;
    p.setFont(label);
    p.setPen(Qt::black);
    const qreal labelW = fm.horizontalAdvance(text());
    p.drawText(QRectF(x, content.top(), labelW + 1, content.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    x += labelW + 10;
    const QSizeF chip = chipSize();
    const QRectF box(x, content.center().y() - chip.height() / 2, chip.width(), chip.height());
    QPainterPath shape;
    shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.fillPath(shape, QColor(0, 0, 0, int(0.18 * 255)));
    p.strokePath(shape, QPen(QColor(0, 0, 0, int(0.35 * 255)), 1));
    const QFontMetricsF g(glyphFont());
    p.setPen(Qt::black);
    p.setFont(glyphFont());
    const qreal glyphW = g.horizontalAdvance(returnGlyph);
    p.drawText(QRectF(box.left() + 6, box.top(), glyphW + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter, returnGlyph);
    p.setFont(enterFont());
    p.drawText(QRectF(box.left() + 6 + glyphW + 3, box.top(), box.width(), box.height()), Qt::AlignLeft | Qt::AlignVCenter,
               enterText);
}

// ---- LanguageCard -------------------------------------------------------------

LanguageCard::LanguageCard(const QString &title, const QString &subtitle, QWidget *parent)
    : FlatButton(title, FlatButton::Look{}, parent), m_subtitle(subtitle)
{
    Look l;
    l.font = Theme::mono(13, QFont::Bold);
    l.text = Theme::text;
    l.fill = Theme::inset;
    l.stroke = Theme::line;
    l.checkedText = Qt::black;
    l.checkedFill = Theme::accent;
    l.checkedStroke = Theme::accent;
    l.padding = QMarginsF(14, 14, 14, 14);
    // Together with the padding of 14 on each side this makes a card 260 wide: 232 + 28.
    // faceSize() uses the same figure.
    l.minWidth = 260 - 28;
    setLook(l);
    setCheckable(true);
}

QSizeF LanguageCard::faceSize() const
{
    const QFontMetricsF t(look().font), s(Theme::body(11));
    return {260 - 28, t.height() + 6 + s.height()};
}

void LanguageCard::paintFace(QPainter &p, const QRectF &content)
{
    const QFontMetricsF t(look().font);
    p.setFont(look().font);
    p.setPen(currentText());
    p.drawText(QRectF(content.left(), content.top(), content.width(), t.height()), Qt::AlignLeft | Qt::AlignVCenter,
               text());
    p.setFont(Theme::body(11));
    p.setPen(isChecked() ? QColor(0, 0, 0, int(0.75 * 255)) : Theme::dim);
    p.drawText(QRectF(content.left(), content.top() + t.height() + 6, content.width(), content.height()),
               Qt::AlignLeft | Qt::AlignTop, m_subtitle);
}

// ---- PreviewCell -----------------------------------------------------------------

PreviewCell::PreviewCell(CameraFeed *feed, QWidget *live, bool enter, QWidget *parent)
    : QWidget(parent), m_feed(feed), m_live(live)
{
    setFixedSize(sizeHint());
    setObjectName(QStringLiteral("preview ") + (feed ? feed->shortCode() : QString()));
    // Either a live widget shows the picture, owned by this cell from here on, or the cell paints
    // the feed's display image itself. Just the second case needs to listen for new images, and
    // only the picture area is repainted, not the label.
    if (live) {
        live->setParent(this);
        live->setGeometry(0, 0, 150, 90);
    } else if (feed) {
        connect(feed, &CameraFeed::displayImageChanged, this, [this] { update(0, 0, 150, 90); });
    }
    // Runs until the fade has settled. A leaving cell then deletes itself, through deleteLater()
    // since this callback still belongs to it.
    m_ticker = new Ticker(this, [this](double t) {
        if (!m_enter.settled(t))
            return true;
        if (m_leaving)
            deleteLater();
        return false;
    });
    if (!enter) {
        m_enter.set(1);
        return;
    }
    m_enter.animate(1, Animation::spring(0.5, 0.8), now());
    m_ticker->start();
}

PreviewCell::~PreviewCell()
{
    // Withdraws the size asked for under this cell's address, before the address becomes invalid.
    if (m_feed)
        m_feed->setViewerSize(this, QSize());
}

QSize PreviewCell::pictureRequest() const
{
    // An empty size means no pictures are wanted: a live widget shows its own, and a hidden cell
    // shows none.
    if (m_live || !isVisible())
        return {};
    // In device pixels: at a ratio of 2 the feed is asked for 300 × 180.
    return (QSizeF(150, 90) * devicePixelRatioF()).toSize();
}

void PreviewCell::request()
{
    // The feed makes display pictures only for sizes someone shows.
    if (m_feed)
        m_feed->setViewerSize(this, pictureRequest());
}

// Qt has already switched isVisible() when show and hide events arrive, so request() asks for the
// picture size here and for none in hideEvent().
void PreviewCell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    request();
}

void PreviewCell::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    request();
}

void PreviewCell::leave()
{
    // A second call would restart the fade and delay the deletion.
    if (m_leaving)
        return;
    m_leaving = true;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_enter.animate(0, Animation::spring(0.5, 0.8), now());
    m_ticker->start();
}

// ---- PreviewRow ---------------------------------------------------------------

namespace {
constexpr int cellStep = 150 + 10;
const Animation rowMotion = Animation::spring(0.5, 0.8);
} // namespace

PreviewRow::PreviewRow(Make live, QWidget *parent) : QWidget(parent), m_live(std::move(live))
{
    setObjectName(QStringLiteral("previewRow"));
    m_ticker = new Ticker(this, [this](double t) {
        place(t);
        for (const Tween &x : std::as_const(m_x))
            if (!x.settled(t))
                return true;
        return false;
    });
}

// Leaving cells are left out: they still paint but no longer count for the width.
QList<PreviewCell *> PreviewRow::cells() const
{
    QList<PreviewCell *> out;
    for (const auto &c : m_cells)
        if (c && !c->leaving())
            out << c;
    return out;
}

QSize PreviewRow::sizeHint() const
{
    // An empty row keeps the width of one cell, 150; four cells take 4 × 160 - 10 = 630.
    const int n = std::max<int>(1, int(cells().size()));
    return QSize(n * cellStep - 10, 90 + 5 + 12);
}

void PreviewRow::setFeeds(const QList<CameraFeed *> &feeds)
{
    const double t = now();
    // Deleted cells go first, then the positions whose cell is gone. Otherwise a new cell that
    // lands on the same address could be mixed up with an old position.
    m_cells.removeIf([](const QPointer<PreviewCell> &c) { return !c; });
    for (auto it = m_x.begin(); it != m_x.end();)
        it = m_cells.contains(it.key()) ? std::next(it) : m_x.erase(it);
    QList<QPointer<PreviewCell>> next;
    for (int i = 0; i < feeds.size(); ++i) {
        PreviewCell *cell = nullptr;
        // A cell on its way out is not reused: a feed that comes back during the fade gets a new
        // cell.
        for (const auto &c : std::as_const(m_cells))
            if (c && !c->leaving() && c->feed() == feeds[i])
                cell = c;
        if (!cell) {
            // On the first call m_filled is still false, so those cells appear without motion;
            // from the second call on, new ones fade in at their slot.
            cell = new PreviewCell(feeds[i], m_live ? m_live(feeds[i]) : nullptr, m_filled, this);
            m_x[cell].set(i * cellStep);
            cell->show();
        } else {
            // Kept cells slide. With A, B and C at 0, 160 and 320, dropping A moves B to 0 and C
            // to 160, while A fades where it stands.
            m_x[cell].animate(i * cellStep, rowMotion, t);
        }
        next << cell;
    }
    for (const auto &c : std::as_const(m_cells))
        if (c && !next.contains(c))
            c->leave();
    // Leaving cells remain listed until they delete themselves; their QPointer then turns null and
    // the next call drops it.
    for (const auto &c : std::as_const(m_cells))
        if (c && c->leaving())
            next << c;
    m_cells = next;
    m_filled = true;
    updateGeometry();
    place(t);
    m_ticker->start();
}

void PreviewRow::place(double t)
{
    for (const auto &c : std::as_const(m_cells))
        if (c)
            c->move(int(std::lround(m_x.value(c).value(t))), 0);
}

void PreviewCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_live)
        m_live->setGeometry(0, 0, 150, 90);
}

void PreviewCell::paintEvent(QPaintEvent *)
{
    const double k = m_enter.value(now());
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Opacity must stay in 0 to 1, while the scale below follows the raw spring from 0.92 to 1 and
    // may pass it slightly.
    p.setOpacity(std::clamp(k, 0.0, 1.0));
    const QPointF c = QRectF(rect()).center();
    const double s = 0.92 + 0.08 * k;
    p.translate(c);
    p.scale(s, s);
    p.translate(-c);
    const QRectF picture(0, 0, 150, 90);
    if (!m_live) {
        p.fillRect(picture, Qt::black);
        const QImage img = m_feed ? m_feed->displayImage() : QImage();
        if (!img.isNull()) {
            // A local camera fills its cell; a network one fits or fills as its tile does.
            const bool fill = !m_feed->isNetwork() || m_feed->fillMode();
            const QRectF target = videoContentRect(img.size(), picture.size(), fill);
            // Scaling is done once per picture. Fill is mixed in as bit 62, so a change between
            // fit and fill scales anew although the image is the same.
            const qint64 key = img.cacheKey() ^ (qint64(fill) << 62);
            if (key != m_scaledKey) {
                const QSize px = (target.size() * devicePixelRatioF()).toSize();
                m_scaled = img.scaled(px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                m_scaled.setDevicePixelRatio(devicePixelRatioF());
                m_scaledKey = key;
            }
            p.save();
            // A filled picture can be larger than the cell; the clip cuts what sticks out.
            p.setClipRect(picture);
            p.drawImage(target.topLeft(), m_scaled);
            p.restore();
        } else if (m_feed && m_feed->isNetwork()) {
            TileDecorations::paintConnecting(p, picture);
        }
    }
    p.setPen(QPen(withAlpha(Theme::accent, 0.6), 1));
    p.drawRect(picture.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setFont(Theme::mono(8, QFont::Bold));
    p.setPen(Theme::accent);
    p.drawText(QRectF(0, 95, 150, 12), Qt::AlignHCenter | Qt::AlignTop, m_feed ? m_feed->shortCode() : QString());
}

// ---- Spinner ----------------------------------------------------------------------

Spinner::Spinner(QWidget *parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    m_ticker = new Ticker(this, [](double) { return true; });
    m_ticker->start();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // One turn per second: at 12.25 s the arc has turned 90 degrees.
    const double turn = std::fmod(now(), 1.0) * 360;
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(withAlpha(Theme::dim, 0.3), 2));
    p.drawEllipse(r);
    p.setPen(QPen(Theme::dim, 2, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree and anticlockwise, so the minus sign turns the arc
    // clockwise: 90 degrees become -1440. The arc spans 100 degrees.
    p.drawArc(r, int(-turn * 16), 100 * 16);
}
