/*
 * Shows a chat with an assistant as one of two stacked pages, a welcome page with suggested
 * questions or the transcript, above an input bar. The view reaches the conversation only through
 * the callbacks of a Port, so it pulls state and is not handed it. Typing, picking a suggestion,
 * clearing and the engine's change signals lead to refresh(), which reads messages and the pending
 * flag, rebuilds rows, picks the page, sets the controls and schedules a scroll to the last row.
 * The overload of refresh() that takes an animation wraps this in a fade between the pages. Two
 * tickers drive the motion, one for that fade and one for the transcript's glide.
 */
#include "ui/panels/ChatView.h"
#include "core/DeviceManager.h"
#include "missions/ChatEngine.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/Glow.h"
#include "ui/kit/ScrollBars.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Ticker.h"
#include "ui/panels/KestrelOrb.h"
#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

// The constructor makes one button per entry in this order, and a button remembers only its index,
// which askSuggestion() uses to look the question up again.
const QList<ChatView::Suggestion> ChatView::suggestions = {
    {QStringLiteral("eye"), QStringLiteral("What's happening right now?")},
    {QStringLiteral("door.left.hand.open"), QStringLiteral("Anyone been at the door today?")},
    {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Summarize the last hour")},
    {QStringLiteral("figure.walk.motion"), QStringLiteral("When was the last motion?")},
};

namespace {

// The platform's default animation, for the transcript's glide to the newest message.
constexpr Animation scrollGlide = Animation::easeInOut(0.35);


// A layer over the page area with two ways to fade. When the welcome page leaves, a picture of it
// is painted at the falling opacity over the transcript already in place. When it arrives, the
// real page is already there and a cover in the panel's colour thins out above it: at an opacity
// of 0.25 the cover is still 75% opaque.
class WelcomeFade final : public QWidget
{
public:
    using QWidget::QWidget;
    // A null pixmap is what selects the arriving case in paintEvent(), so it has to be set before
    // each fade starts.
    QPixmap leaving;
    std::function<double()> opacity;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const double o = opacity ? opacity() : 1;
        if (!leaving.isNull()) {
            p.setOpacity(o);
            p.drawPixmap(0, 0, leaving);
        } else {
            p.setOpacity(1 - o);
            p.fillRect(rect(), Theme::panel);
        }
    }
};

// Scales the alpha the colour already has instead of replacing it: a colour at alpha 0.5 passed
// with 0.6 comes back at 0.3.
QColor at(QColor c, double a)
{
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

// A rounded rectangle with its own radius at each corner.
QPainterPath unevenRect(const QRectF &r, double tl, double tr, double br, double bl)
{
    // Runs clockwise from the top edge. Each corner is a quadratic curve whose control point is
    // the rectangle's own corner, so a radius of 0 gives a square corner. The radii are not
    // limited here, so two that share a side must fit within its length.
    QPainterPath p;
    p.moveTo(r.left() + tl, r.top());
    p.lineTo(r.right() - tr, r.top());
    p.quadTo(r.topRight(), QPointF(r.right(), r.top() + tr));
    p.lineTo(r.right(), r.bottom() - br);
    p.quadTo(r.bottomRight(), QPointF(r.right() - br, r.bottom()));
    p.lineTo(r.left() + bl, r.bottom());
    p.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - bl));
    p.lineTo(r.left(), r.top() + tl);
    p.quadTo(r.topLeft(), QPointF(r.left() + tl, r.top()));
    p.closeSubpath();
    return p;
}

// Where a bubble's shape lies in its widget: 2 px at the bottom are left to the shadow's offset.
QRectF bubbleShape(QSizeF bubble)
{
    // The half pixel puts a 1 px outline on whole pixels. A 100 x 40 widget gives a shape from 0.5
    // to 37.5 vertically, whose outline ends at 38 and leaves the last 2 px free. Bubble and
    // TranscriptBody both use this, so fill and shadow keep the same shape.
    return QRectF(0.5, 0.5, bubble.width() - 1, bubble.height() - 3);
}

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *l = new QLabel(parent);
    // Set before the text, so that a message containing markup is shown literally and not
    // interpreted as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    pal.setColor(QPalette::Highlight, at(Theme::accent, 0.35));
    l->setPalette(pal);
    return l;
}

// Extra space between the wrapped lines of a selectable plain-text label.
// Such a label lays its text out in a document of its own (the one its
// selection works on); the spacing goes on that document's paragraphs, so
// the label measures and paints with it and the text stays plain.
void spaceLines(QLabel *label, qreal spacing)
{
    // The document exists only once the label has been made selectable, so the caller must set the
    // text and the interaction flags first. Without a document the label keeps its normal line
    // spacing.
    QTextDocument *doc = label->findChild<QTextDocument *>();
    if (!doc)
        return;
    // The label fills its document on first measure; fill it now so the
    // spacing is not replaced by the text arriving later.
    label->heightForWidth(std::max(1, label->width()));
    QTextCursor all(doc);
    all.select(QTextCursor::Document);
    QTextBlockFormat spaced;
    spaced.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
    // Merging changes only the line height and leaves the paragraphs' other properties as they
    // are.
    all.mergeBlockFormat(spaced);
    // The label keeps its measured sizes until its font changes.
    label->setFont(label->font());
    label->updateGeometry();
}

// A painted button; `draw` paints its face.
class PaintedButton final : public QAbstractButton
{
public:
    // The face function is called on each paint without a check, so it must not be empty.
    PaintedButton(QSize size, std::function<void(QPainter &, const QRectF &, bool enabled)> draw, QWidget *parent)
        : QAbstractButton(parent), m_size(size), m_draw(std::move(draw))
    {
        setCursor(Qt::PointingHandCursor);
        // Without focus of its own, a click on the button leaves the keyboard in the question
        // field.
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        m_draw(p, rect(), isEnabled());
    }

private:
    QSize m_size;
    std::function<void(QPainter &, const QRectF &, bool)> m_draw;
};

class SuggestionButton final : public QAbstractButton
{
public:
    SuggestionButton(const ChatView::Suggestion &s, QWidget *parent) : QAbstractButton(parent), m_s(s)
    {
        // paintEvent() draws from m_s; the text set here gives the button its accessible name.
        setText(s.question);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // The sum runs left to right: padding 12, icon 16, gap 9, the question, gap 9, arrow 10,
        // padding 12. A question 180 px wide thus asks for 248. paintEvent() places its parts with
        // the same numbers, so both must change together.
        return QSize(12 + 16 + 9 + int(QFontMetricsF(Theme::body(13)).horizontalAdvance(m_s.question)) + 9 + 10 + 12,
                     11 + 18 + 11);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(isEnabled() ? 1.0 : 0.45);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(Theme::line, 1));
        p.setBrush(underMouse() && isEnabled() ? Theme::raised : Theme::inset);
        p.drawRoundedRect(r, 12, 12);
        Symbols::paint(p, QRectF(12, 0, 16, height()), m_s.icon, 11, Theme::accent);
        p.setFont(Theme::body(13));
        p.setPen(Theme::text);
        // What is left once the fixed 68 px are taken off; a button narrower than its hint
        // shortens the question with an ellipsis and keeps the arrow in place.
        const QRectF textBox(12 + 16 + 9, 0, width() - (12 + 16 + 9) - 12 - 10 - 9, height());
        p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(m_s.question, Qt::ElideRight, textBox.width()));
        Symbols::paint(p, QRectF(width() - 12 - 10, 0, 10, height()), QStringLiteral("arrow.up.right"), 9, Theme::dim);
    }

private:
    ChatView::Suggestion m_s;
};

class Thumbnail final : public QWidget
{
public:
    Thumbnail(const Snapshot &s, std::function<void(const Snapshot &)> open, QWidget *parent)
        : QWidget(parent), m_s(s), m_open(std::move(open))
    {
        // ChatView::thumbnails() finds these widgets by this name.
        setObjectName(QStringLiteral("evidence"));
        // The width of 92 is repeated in rebuildRows(), where the evidence strip's minimum width
        // is worked out.
        setFixedSize(92, 58);
        setCursor(Qt::PointingHandCursor);
        setToolTip((s.code + QStringLiteral(" · ") + s.trigger + QStringLiteral(" — click to view")).toHtmlEscaped());
    }
    const Snapshot &snapshot() const { return m_s; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath clip;
        clip.addRoundedRect(r, 6, 6);
        p.save();
        p.setClipPath(clip);
        p.fillRect(r, Theme::surface);
        if (!m_s.image.isNull()) {
            // Fill, keeping the aspect, cropping the overflow.
            const QSizeF img = m_s.image.size();
            // The larger of the two ratios covers both sides. For a 1920 x 1080 image in the 91 x
            // 57 frame they are 0.047 and 0.053; taking 0.053 draws it about 101 x 57, and the
            // clip cuts some 5 px off the left and the right.
            const double scale = std::max(r.width() / img.width(), r.height() / img.height());
            const QSizeF drawn = img * scale;
            p.drawImage(QRectF(r.center().x() - drawn.width() / 2, r.center().y() - drawn.height() / 2, drawn.width(),
                               drawn.height()),
                        m_s.image);
        }
        p.restore();
        p.setPen(QPen(Theme::line, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 6, 6);
        const QFont f = Theme::mono(7, QFont::Bold);
        // The badge grows with the code, with 3 px of room on either side, and sits 3 px from the
        // left and bottom edges.
        const double w = QFontMetricsF(f).horizontalAdvance(m_s.code) + 6;
        const QRectF badge(3, height() - 3 - 11, w, 11);
        p.fillRect(badge, Theme::accent);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(badge, Qt::AlignCenter, m_s.code);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A press that is dragged off the thumbnail before release opens nothing, and without an
        // open callback a click does nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_open)
            m_open(m_s);
    }

private:
    Snapshot m_s;
    std::function<void(const Snapshot &)> m_open;
};

// The question field's frame: accent outline while the field has focus.
class FieldFrame final : public QWidget
{
public:
    explicit FieldFrame(QWidget *parent) : QWidget(parent)
    {
        // Focus changes in the child field, which does not repaint this frame, so the frame
        // listens to the application's focus changes and redraws its outline.
        connect(qApp, &QApplication::focusChanged, this, [this] { update(); });
    }
    // Set by ChatView once the field exists; while it is null the frame is drawn as unfocused.
    QLineEdit *field = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool focused = field && field->hasFocus();
        p.setPen(QPen(focused ? at(Theme::accent, 0.6) : Theme::line, 1));
        p.setBrush(Theme::inset);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

// Holds the emblem's place in a layout at its own size while the emblem,
// a sibling above it, keeps room for the halo around it.
class OrbSlot final : public QWidget
{
public:
    // The orb is a child of the slot's parent, not of the slot, because a child's painting is cut
    // off at its parent's edges and the halo is larger than 76 x 76. The orb therefore does not
    // move along with the slot, which must place it again on each move, resize and show.
    explicit OrbSlot(QWidget *parent) : QWidget(parent), m_orb(new KestrelOrb(76, parent))
    {
        setFixedSize(76, 76);
        m_orb->raise();
    }

protected:
    void moveEvent(QMoveEvent *) override { place(); }
    void resizeEvent(QResizeEvent *) override { place(); }
    void showEvent(QShowEvent *) override { place(); }

private:
    void place()
    {
        // Keeps the orb's own size and centres it on the slot; both are in the shared parent's
        // coordinates, so geometry() needs no mapping. Lowering it puts the halo behind the
        // neighbouring text and buttons.
        QRect r = m_orb->rect();
        r.moveCenter(geometry().center());
        m_orb->setGeometry(r);
        m_orb->lower();
    }
    KestrelOrb *m_orb;
};

// An answer or question row: the bubble as wide as its text wants, never
// closer than 44 px to the far edge.
class MessageRow final : public QWidget
{
public:
    MessageRow(bool question, QWidget *parent) : QWidget(parent), m_question(question) {}
    bool isQuestion() const { return m_question; }
    // The bubble, its layout and the text label must be set before the row is measured or resized,
    // since the size methods use them unchecked. rebuildRows() fills them in before it puts the
    // row in the layout.
    QWidget *bubble = nullptr;
    QLabel *text = nullptr;
    int minimum = 0; // the evidence strip's width

    int heightForWidth(int w) const override
    {
        // Asked for any width, it answers without resizing the bubble (the
        // layout asks about widths it then does not give); summed from the
        // bubble's parts, so an answer's last line is never cut.
        QLayout *l = bubble->layout();
        const QMargins m = l->contentsMargins();
        const int inner = bubbleWidth(w) - m.left() - m.right();
        int h = m.top() + m.bottom();
        int parts = 0;
        for (int i = 0; i < l->count(); ++i) {
            QLayoutItem *item = l->itemAt(i);
            // Empty items, such as hidden widgets, take neither height nor spacing, as in the
            // layout itself.
            if (item->isEmpty())
                continue;
            h += item->hasHeightForWidth() ? item->heightForWidth(inner) : item->sizeHint().height();
            ++parts;
        }
        // Spacing counts only between parts: a question has one part and adds none, while an
        // answer with heading, text and evidence has three and adds 2 x 5 = 10 px.
        return h + std::max(0, parts - 1) * l->spacing();
    }
    bool hasHeightForWidth() const override { return true; }
    // Before the first layout the row has no useful width, so 380 stands in for it when the height
    // is estimated.
    QSize sizeHint() const override { return QSize(200, heightForWidth(width() > 0 ? width() : 380)); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The width must be fixed first, because the position is worked out from it: in a 380 px
        // row a question 200 px wide starts at x = 180, while an answer starts at 0.
        fit(width());
        bubble->setGeometry(m_question ? width() - bubble->width() : 0, 0, bubble->width(), height());
    }

private:
    int bubbleWidth(int w) const
    {
        // In a 380 px row there is room for 336. A question whose text measures 150 wants 152 plus
        // 24 of margins and gets 176; one that measures 500 wants 526, is held to 336 and wraps
        // within 312. The 2 px of slack keep rounding from wrapping a text that fits. An answer's
        // content is at least 90 wide, or as wide as its evidence strip, and the room never falls
        // below 60.
        const int room = std::max(60, w - 44);
        const QMargins m = bubble->layout()->contentsMargins();
        const int natural = int(std::ceil(QFontMetricsF(text->font()).horizontalAdvance(text->text()))) + 2;
        const int want = std::max({natural, minimum, m_question ? 0 : 90}) + m.left() + m.right();
        return std::min(room, want);
    }
    void fit(int w) { bubble->setFixedWidth(bubbleWidth(w)); }
    bool m_question;
};

// The fill behind a bubble; its content is laid out inside with margins.
class Bubble final : public QWidget
{
public:
    explicit Bubble(bool question, QWidget *parent) : QWidget(parent), m_question(question) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = bubbleShape(size());
        if (m_question) {
            // The tight 4 px corner marks the speaker's side: bottom right for a question, top
            // left for an answer. TranscriptBody repeats the question's radii for the shadow, so
            // the two must stay alike.
            p.fillPath(unevenRect(r, 14, 14, 4, 14), Theme::accent);
            return;
        }
        const QPainterPath shape = unevenRect(r, 4, 14, 14, 14);
        p.fillPath(shape, Theme::inset);
        p.setPen(QPen(at(Theme::line, 0.7), 1));
        p.drawPath(shape);
        // A 2 px accent stripe down the answer's left edge, kept 6 px from its top and bottom so
        // that it stays clear of the rounded corners.
        p.fillPath(unevenRect(QRectF(r.left(), r.top() + 6, 2, r.height() - 12), 2, 0, 0, 2), at(Theme::accent, 0.8));
    }

private:
    bool m_question;
};

// The transcript's column: under each question bubble its accent shadow,
// which spills past the row it sits in.
class TranscriptBody final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The column paints the shadows because a row's own painting would be cut off at its edges. A
    // parent paints before its children, so the bubbles end up on top of their shadows.
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        for (QObject *child : children()) {
            // The children also include the layout and the thinking line, which the cast filters
            // out.
            auto *row = dynamic_cast<MessageRow *>(child);
            if (!row || !row->isQuestion() || !row->isVisible() || !row->bubble)
                continue;
            const QRectF at = QRectF(row->bubble->geometry()).translated(row->pos());
            // Skips shadows outside the area being repainted. The test area is wider than the
            // bubble because the blur spreads past it, and 2 px deeper below because the shadow is
            // shifted down by 2.
            if (!event->rect().intersects(at.adjusted(-12, -12, 12, 14).toAlignedRect()))
                continue;
            const QPainterPath shape = unevenRect(bubbleShape(at.size()), 14, 14, 4, 14);
            Glow::paintPath(p, shape, at.topLeft() + QPointF(0, 2), withOpacity(Theme::accent, 0.25), 8);
        }
    }

private:
    // Replaces the colour's alpha outright, unlike at(), which scales it.
    static QColor withOpacity(QColor c, double a)
    {
        c.setAlphaF(float(a));
        return c;
    }
};

} // namespace

ChatView::ChatView(Port port, QWidget *parent)
    : QWidget(parent), m_port(std::move(port)), m_area(new QStackedWidget(this)), m_welcome(new QScrollArea),
      m_list(new QScrollArea), m_rows(new TranscriptBody), m_rowsLayout(new QVBoxLayout(m_rows))
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::panel);
    setPalette(pal);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(m_area, 1);
    // A child of the stacked widget but not one of its pages, so it can lie over whichever page is
    // current. Mouse events pass through it, which keeps the page below usable during a fade.
    auto *fade = new WelcomeFade(m_area);
    fade->setAttribute(Qt::WA_TransparentForMouseEvents);
    fade->opacity = [this] { return welcomeOpacity(); };
    fade->hide();
    m_fade = fade;
    // Refits the layer on each tick, since the panel can be resized during a fade. Once the fade
    // has settled, the layer is hidden and the picture of the old page is released.
    m_fader = new Ticker(m_fade, [this](double now) {
        m_fade->setGeometry(m_area->rect());
        if (!m_welcomeIn.settled(now))
            return true;
        m_fade->hide();
        static_cast<WelcomeFade *>(m_fade)->leaving = QPixmap();
        return false;
    });

    // Welcome panel.
    auto *hero = new QWidget;
    auto *heroCol = new QVBoxLayout(hero);
    heroCol->setContentsMargins(4, 0, 4, 0);
    heroCol->setSpacing(18);
    heroCol->addStretch(1);
    heroCol->addSpacing(24);
    // The orb takes 76 x 76 of the column; its halo spills over its neighbours.
    auto *orbSlot = new OrbSlot(hero);
    heroCol->addWidget(orbSlot, 0, Qt::AlignHCenter);
    auto *title = new QLabel(hero);
    title->setTextFormat(Qt::RichText);
    title->setText(QStringLiteral("<span style=\"font-size:24px;font-weight:600;font-family:'%1'\">Ask </span>"
                                  "<span style=\"font-size:24px;font-weight:600;font-style:italic;"
                                  "font-family:serif\">Kestrel</span>")
                       .arg(Theme::body(24).family()));
    QPalette tp = title->palette();
    tp.setColor(QPalette::WindowText, Theme::text);
    title->setPalette(tp);
    auto *subtitle = plainLabel(QStringLiteral("Anything it has seen — live or earlier today."), Theme::body(13),
                                Theme::dim, hero);
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(title, 0, Qt::AlignHCenter);
    titles->addWidget(subtitle);
    heroCol->addLayout(titles);
    auto *list = new QVBoxLayout;
    list->setSpacing(8);
    list->setContentsMargins(0, 4, 0, 0);
    for (int i = 0; i < suggestions.size(); ++i) {
        auto *b = new SuggestionButton(suggestions[i], hero);
        connect(b, &QAbstractButton::clicked, this, [this, i] { askSuggestion(i); });
        m_suggestions << b;
        list->addWidget(b);
    }
    heroCol->addLayout(list);
    heroCol->addSpacing(24);
    heroCol->addStretch(1);
    for (QScrollArea *a : {m_welcome, m_list}) {
        a->setFrameShape(QFrame::NoFrame);
        a->setWidgetResizable(true);
        a->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        a->viewport()->setAutoFillBackground(false);
        a->setPalette(pal);
    }
    m_welcome->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBars::slim(m_list);
    // Each tick moves the scroll bar to the glide's current value, rounded to whole pixels, until
    // the glide has settled.
    m_glider = new Ticker(m_list->viewport(), [this](double now) {
        m_list->verticalScrollBar()->setValue(int(std::lround(m_glide.value(now))));
        return !m_glide.settled(now);
    });
    // The reader takes the list: the glide gives way.
    connect(m_list->verticalScrollBar(), &QScrollBar::sliderPressed, m_glider, &Ticker::stop);
    hero->setPalette(pal);
    m_welcome->setWidget(hero);
    m_area->addWidget(m_welcome);

    // Message list.
    m_rowsLayout->setContentsMargins(12, 12, 12, 12);
    m_rowsLayout->setSpacing(10);
    m_thinkingLine = new QWidget(m_rows);
    auto *tl = new QHBoxLayout(m_thinkingLine);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(6);
    auto *spinner = new QProgressBar(m_thinkingLine);
    // An empty range turns the bar into a busy indicator with no percentage.
    spinner->setRange(0, 0);
    spinner->setFixedSize(28, 6);
    spinner->setTextVisible(false);
    tl->addWidget(spinner);
    tl->addWidget(plainLabel(QStringLiteral("Reading the feeds…"), Theme::mono(10), Theme::dim, m_thinkingLine));
    tl->addStretch(1);
    // The thinking line and the stretch stay last in this layout, as rebuildRows() inserts message
    // rows from index 0. The stretch keeps a short transcript at the top.
    m_rowsLayout->addWidget(m_thinkingLine);
    m_rowsLayout->addStretch(1);
    m_rows->setPalette(pal);
    m_list->setWidget(m_rows);
    m_area->addWidget(m_list);

    // Input bar.
    auto *bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    bar->setPalette(pal);
    auto *barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(10, 10, 10, 10);
    auto *frame = new FieldFrame(bar);
    m_fieldRow = frame;
    auto *row = new QHBoxLayout(m_fieldRow);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    auto *spark = new PaintedButton(
        QSize(14, 22), [](QPainter &p, const QRectF &r, bool) { Symbols::paint(p, r, QStringLiteral("sparkles"), 12, Theme::accent); },
        m_fieldRow);
    // This button is only a picture, so the mouse is let through to the frame behind it.
    spark->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(spark);
    m_field = new QLineEdit(m_fieldRow);
    m_field->setFrame(false);
    // A bare field over the panel's own fill, whatever the desktop style draws.
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; "
                                         "selection-background-color: %2; }")
                          .arg(Theme::text.name(), QColor(Theme::accent.darker(220)).name()));
    m_field->setPlaceholderText(QStringLiteral("Ask Kestrel…"));
    m_field->setFont(Theme::body(13));
    QPalette fp = m_field->palette();
    fp.setColor(QPalette::Base, Qt::transparent);
    fp.setColor(QPalette::Text, Theme::text);
    fp.setColor(QPalette::PlaceholderText, Theme::dim);
    m_field->setPalette(fp);
    row->addWidget(m_field, 1);
    m_clear = new PaintedButton(
        QSize(16, 22), [](QPainter &p, const QRectF &r, bool) { Symbols::paint(p, r, QStringLiteral("trash"), 11, Theme::dim); },
        m_fieldRow);
    m_clear->setToolTip(QString());
    row->addWidget(m_clear);
    m_send = new PaintedButton(
        QSize(24, 24),
        [this](QPainter &p, const QRectF &r, bool enabled) {
            Symbols::paint(p, r, QStringLiteral("arrow.up.circle.fill"), 22,
                           enabled && !m_field->text().isEmpty() ? Theme::accent : Theme::dim);
        },
        m_fieldRow);
    row->addWidget(m_send);
    barLayout->addWidget(m_fieldRow);
    root->addWidget(bar);
    frame->field = m_field;

    connect(m_field, &QLineEdit::returnPressed, this, &ChatView::send);
    connect(m_field, &QLineEdit::textChanged, this, &ChatView::updateControls);
    connect(m_send, &QAbstractButton::clicked, this, &ChatView::send);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        if (m_port.clear)
            m_port.clear();
        // Refreshes directly, as a view built from a bare Port has no change signals connected.
        // With an engine this may repeat a refresh, which does no harm: unchanged ids leave the
        // rows alone.
        refresh();
    });
    // Comes last because refresh() uses the fade layer, both tickers, the thinking line, the
    // buttons and the field. It also chooses the first page.
    refresh();
}

ChatView::ChatView(ChatEngine *chat, QWidget *parent) : ChatView(port(chat), parent)
{
    if (chat) {
        // The overload without an animation is chosen, so a change signalled by the engine
        // switches pages at once.
        connect(chat, &ChatEngine::messagesChanged, this, qOverload<>(&ChatView::refresh));
        connect(chat, &ChatEngine::thinkingChanged, this, qOverload<>(&ChatView::refresh));
    }
}

ChatView::Port ChatView::port(ChatEngine *chat)
{
    // Each callback holds its own guarded pointer, which turns null when the engine is destroyed.
    // From then on there are no messages, nothing is pending, questions are refused, and clear and
    // open do nothing. A null engine passed in behaves the same way.
    QPointer<ChatEngine> engine = chat;
    Port p;
    p.messages = [engine] {
        QList<Message> out;
        if (engine)
            for (const ChatEngine::Msg &m : engine->messages())
                out << Message{m.id, m.role, m.text, m.evidence};
        return out;
    };
    p.thinking = [engine] { return engine && engine->thinking(); };
    p.ask = [engine](const QString &q) { return engine && engine->ask(q); };
    p.clear = [engine] {
        if (engine)
            engine->clear();
    };
    p.open = [engine](const Snapshot &s) {
        // Through the engine's link to the controller; nothing once it is gone.
        if (engine && engine->manager)
            engine->manager->openViewer(s);
    };
    return p;
}

ChatView::~ChatView() = default;

QString ChatView::input() const
{
    return m_field->text();
}

void ChatView::setInput(const QString &text)
{
    m_field->setText(text);
}

void ChatView::send()
{
    // While an answer is pending the question would be dropped: keep it.
    if (m_thinking)
        return;
    const QString text = m_field->text();
    // The field is emptied when the question was taken, or when it held only blanks and there is
    // nothing worth keeping. A real question that was refused stays, so the user can send it
    // again.
    const bool taken = m_port.ask && m_port.ask(text);
    if (taken || text.trimmed().isEmpty())
        m_field->clear();
    refresh();
}

void ChatView::askSuggestion(int index)
{
    // Suggestions follow the same rule as send() while an answer is pending. Whether the question
    // was taken is not checked, since no typed text could be lost.
    if (m_thinking || index < 0 || index >= suggestions.size())
        return;
    if (m_port.ask)
        m_port.ask(suggestions[index].question);
    refresh();
}

bool ChatView::welcomeShown() const
{
    return m_area->currentWidget() == m_welcome;
}

double ChatView::welcomeOpacity() const
{
    // Reads the animation at the shared clock's present time and keeps the result within the range
    // a painter's opacity accepts, whatever the curve yields.
    return std::clamp(m_welcomeIn.value(AnimationClock::shared().now()), 0.0, 1.0);
}

bool ChatView::sendEnabled() const
{
    return m_send->isEnabled();
}

bool ChatView::suggestionsEnabled() const
{
    return !m_suggestions.isEmpty() && m_suggestions.first()->isEnabled();
}

bool ChatView::clearShown() const
{
    // Asks for the widget's own hidden flag, not isVisible(), which would be false whenever the
    // whole panel is off screen. thinkingShown() does the same.
    return !m_clear->isHidden();
}

bool ChatView::thinkingShown() const
{
    return !m_thinkingLine->isHidden();
}

QList<QWidget *> ChatView::thumbnails() const
{
    QList<QWidget *> out;
    for (QWidget *row : m_rowWidgets)
        for (QWidget *t : row->findChildren<QWidget *>(QStringLiteral("evidence")))
            out << t;
    return out;
}

QList<QLabel *> ChatView::bubbleTexts() const
{
    QList<QLabel *> out;
    for (QWidget *row : m_rowWidgets)
        for (QLabel *l : row->findChildren<QLabel *>())
            if (l->objectName() == QLatin1String("bubbleText"))
                out << l;
    return out;
}

void ChatView::showEvent(QShowEvent *)
{
    // Each time the panel is shown the user can type straight away.
    m_field->setFocus();
}

void ChatView::refresh()
{
    const QList<Message> messages = m_port.messages ? m_port.messages() : QList<Message>{};
    m_thinking = m_port.thinking && m_port.thinking();
    // Rows are brought up to date before the page is switched, and the scroll step below relies on
    // m_rowWidgets matching these messages.
    rebuildRows(messages);
    // A pending answer shows the transcript even with no messages yet, since the thinking line
    // lives there.
    m_area->setCurrentWidget(messages.isEmpty() && !m_thinking ? m_welcome : m_list);
    // A fade already heading for the right page is left to run, so a signal that arrives halfway
    // does not cut it short. In the other cases the opacity jumps to its end value.
    if (const double shown = welcomeShown() ? 1 : 0; !m_fader->active() || m_welcomeIn.target() != shown) {
        // Changed without an animation: no fade, or the fade under way ends.
        m_fader->stop();
        m_fade->hide();
        m_welcomeIn.set(shown);
    }
    m_thinkingLine->setVisible(m_thinking);
    m_clear->setVisible(!messages.isEmpty());
    updateControls();

    if (messages.size() != m_count) {
        // Stored even when the list has become empty, so the first message after a clear counts as
        // a change again: 5, then 0, then 1. Replacing messages with the same number of others
        // does not scroll.
        m_count = messages.size();
        if (!messages.isEmpty() && !m_rowWidgets.isEmpty()) {
            // Only a new message scrolls, and to the last message's row.
            ++m_scrolls;
            QPointer<QWidget> last = m_rowWidgets.last();
            // Waits for the event loop because a new row has no place in the layout yet. Another
            // rebuild may delete the row before then, hence the guarded pointer, and with this
            // view as the timer's context nothing runs once the view is gone.
            QTimer::singleShot(0, this, [this, last] {
                if (!last)
                    return;
                // Sizes the column for its new rows, so that the row's position and the scroll
                // range used below are current.
                m_rows->adjustSize();
                // QRect::bottom() is one less than the true edge. A last row at y = 900 with
                // height 60 gives 959 + 1 = 960, and a viewport of 500 then scrolls to 460. If the
                // row already fits, the target is 0.
                const int bottom = last->geometry().bottom() + 1;
                glideTo(std::max(0, bottom - m_list->viewport()->height()));
            });
        }
    }
}

void ChatView::glideTo(int value)
{
    QScrollBar *bar = m_list->verticalScrollBar();
    const int target = std::clamp(value, bar->minimum(), bar->maximum());
    if (!m_list->isVisible()) {
        // An unseen list jumps instead of gliding. The glide is set as well, so scrollTarget()
        // still reports the right place and a later glide does not start from an old value.
        m_glide.set(target);
        bar->setValue(target);
        return;
    }
    const double now = AnimationClock::shared().now();
    // From where the list stands, which the reader may have moved since.
    m_glide.set(m_glider->active() ? m_glide.value(now) : bar->value());
    m_glide.animate(target, scrollGlide, now);
    m_glider->start();
}

int ChatView::scrollTarget() const
{
    return int(std::lround(m_glide.target()));
}

void ChatView::refresh(const Animation &motion)
{
    const bool was = welcomeShown();
    // The picture must be taken before refresh() switches the page. It is needed only when the
    // welcome page may be leaving and the panel is on screen.
    const QPixmap before = was && isVisible() ? m_welcome->grab() : QPixmap();
    // Turns round from wherever a fade under way has got to.
    const double from = welcomeOpacity();
    refresh();
    const bool is = welcomeShown();
    if (was == is || !isVisible())
        return;
    const double now = AnimationClock::shared().now();
    // Puts back the opacity that refresh() may have overwritten. If the welcome page was fading
    // out and had reached 0.4, it now returns from 0.4 to 1, with the cover starting at 60%.
    m_welcomeIn.set(from);
    m_welcomeIn.animate(is ? 1 : 0, motion, now);
    auto *fade = static_cast<WelcomeFade *>(m_fade);
    // An arriving welcome page gets a null picture, which makes the layer paint the thinning cover
    // instead.
    fade->leaving = is ? QPixmap() : before;
    fade->setGeometry(m_area->rect());
    fade->raise();
    fade->show();
    m_fader->start();
}

void ChatView::updateControls()
{
    // Blanks count as text here, so they enable the button; send() then just empties the field if
    // the question is not taken.
    m_send->setEnabled(!m_field->text().isEmpty() && !m_thinking);
    for (QAbstractButton *b : m_suggestions)
        b->setEnabled(!m_thinking);
    m_send->update();
}

void ChatView::rebuildRows(const QList<Message> &messages)
{
    QList<QUuid> ids;
    for (const Message &m : messages)
        ids << m.id;
    // Rows are matched by id alone. A row takes its text and evidence when it is built and is not
    // updated afterwards, so an unchanged list of ids means there is nothing to do, and labels
    // keep any text selection.
    if (ids == m_shownIDs)
        return;
    // Keep the rows that stay; build the new ones.
    QHash<QUuid, QWidget *> kept;
    // m_shownIDs and m_rowWidgets run in parallel, with the same index for the same message, and
    // so are replaced together at the end.
    for (int i = 0; i < m_shownIDs.size(); ++i)
        kept.insert(m_shownIDs[i], m_rowWidgets[i]);
    QList<QWidget *> rows;
    for (const Message &m : messages) {
        // Taking a row out of the map leaves behind just those whose messages are gone.
        if (QWidget *w = kept.take(m.id)) {
            rows << w;
            continue;
        }
        const bool question = m.role == QStringLiteral("user");
        auto *row = new MessageRow(question, m_rows);
        auto *bubble = new Bubble(question, row);
        auto *v = new QVBoxLayout(bubble);
        v->setSpacing(5);
        QLabel *text;
        if (question) {
            v->setContentsMargins(12, 9, 12, 11);
            text = plainLabel(m.text, Theme::body(13), Qt::black, bubble);
        } else {
            v->setContentsMargins(12, 10, 12, 12);
            auto *head = new QHBoxLayout;
            head->setSpacing(4);
            auto *sp = new PaintedButton(
                QSize(10, 10), [](QPainter &p, const QRectF &r, bool) { Symbols::paint(p, r, QStringLiteral("sparkles"), 8, Theme::accent); },
                bubble);
            sp->setAttribute(Qt::WA_TransparentForMouseEvents);
            head->addWidget(sp);
            head->addWidget(plainLabel(QStringLiteral("KESTREL"), Theme::tracked(Theme::mono(8, QFont::Bold), 2),
                                       Theme::dim, bubble));
            head->addStretch(1);
            v->addLayout(head);
            text = plainLabel(m.text, Theme::body(13), Theme::text, bubble);
        }
        text->setObjectName(QStringLiteral("bubbleText"));
        text->setWordWrap(true);
        // Must come after the text and before spaceLines(), since making the label selectable is
        // what creates the document that spaceLines() works on.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        if (!question)
            spaceLines(text, 2.5);
        text->setContextMenuPolicy(Qt::DefaultContextMenu);
        v->addWidget(text);
        if (!question && !m.evidence.isEmpty()) {
            auto *strip = new QHBoxLayout;
            strip->setSpacing(6);
            strip->setContentsMargins(0, 2, 0, 0);
            for (const Snapshot &s : m.evidence)
                strip->addWidget(new Thumbnail(s, m_port.open, bubble));
            strip->addStretch(1);
            v->addLayout(strip);
        }
        row->bubble = bubble;
        row->text = text;
        // The strip's width is one 92 px thumbnail per picture with 6 px between them: three
        // pictures need 3 x 98 - 6 = 288. It keeps a short answer's bubble wide enough for its
        // evidence.
        row->minimum = question || m.evidence.isEmpty() ? 0 : int(m.evidence.size()) * (92 + 6) - 6;
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag in the size policy the layout would not ask the row for its height at
        // a given width, and wrapped text would not get the room it needs.
        sp.setHeightForWidth(true);
        row->setSizePolicy(sp);
        rows << row;
    }
    for (QWidget *gone : std::as_const(kept)) {
        // Hidden at once because deleteLater() waits for the event loop, and until then the old
        // row would still be seen and take up space.
        gone->hide();
        gone->deleteLater();
    }
    // Kept rows are taken out and put back so that the layout follows the order of the messages.
    // Removing a widget from a layout neither deletes it nor changes its parent, and for a new row
    // it does nothing.
    for (QWidget *w : rows)
        m_rowsLayout->removeWidget(w);
    for (int i = 0; i < rows.size(); ++i)
        m_rowsLayout->insertWidget(i, rows[i]);
    m_rowWidgets = rows;
    m_shownIDs = ids;
}
