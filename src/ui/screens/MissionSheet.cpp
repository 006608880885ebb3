/*
 * Edits the missions: a library column on the left, the form for the current draft on the right
 * and a footer to save or arm it. Input goes from the controls into m_model, whose signals lead
 * back to syncForm() and syncLibrary(). The AI model choices and the daily cap are different: they
 * are written straight to the MissionStore, and its signals lead to syncModels(). The sync methods
 * can run while the user is typing, so they must not disturb a field being edited. Small
 * animations pair a Tween with a Ticker whose callback returns true until the tween has settled.
 */
#include "ui/screens/MissionSheet.h"
#include "core/DeviceManager.h"
#include "intel/ModelCatalog.h"
#include "intel/SpendMeter.h"
#include "missions/MissionStore.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/MotionAnimation.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Tween.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include "ui/panels/SpendReadout.h"
#include "ui/screens/SheetParts.h"
#include "ui/screens/SheetTexts.h"
#include "ui/shell/KeyRouter.h"
#include "ui/shell/OverlayLayer.h"
#include "ui/shell/RootView.h"
#include <QApplication>
#include <QComboBox>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>

using namespace SheetParts;
using R = MissionSpec::Readout;

namespace {

// Blends channel by channel, alpha included: from 0.2 to 0.6 at t = 0.25 gives 0.3. t has to lie
// in 0 to 1, so the callers clamp their tween values, which may pass the target on a spring.
QColor mixed(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// A flat coloured panel with an optional border and top line. The colours are plain public fields
// read at each paint, so changing one on a visible panel needs an update() as well.
class Fill final : public QWidget
{
public:
    Fill(const QColor &fill, const QColor &outline = Qt::transparent, QWidget *parent = nullptr)
        : QWidget(parent), fill(fill), outline(outline) {}
    QColor fill;
    QColor outline;
    bool ruleOnTop = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), fill);
        if (outline.alpha() > 0) {
            p.setPen(QPen(outline, 1));
            // Half a pixel inwards puts the 1 pixel pen on pixel centres, so the border is sharp
            // and not cut off at the widget's edge.
            p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        if (ruleOnTop)
            p.fillRect(QRect(0, 0, width(), 1), Theme::line);
    }
};

// Fades a widget and shifts its picture vertically without moving it in
// its layout.
class FadeSlide final : public QGraphicsEffect
{
public:
    using QGraphicsEffect::QGraphicsEffect;
    // Opacity is clamped here, but the shift is taken as given; it has to stay within the margin
    // of boundingRectFor().
    void set(double opacity, double dy)
    {
        o = std::clamp(opacity, 0.0, 1.0);
        y = dy;
        update();
    }
    double opacity() const { return o; }
    double offset() const { return y; }

protected:
    // The 4 points above and below match the largest shift that showAdjudicator() asks for. A
    // larger shift needs a larger margin, or the moved picture may be cut off or leave traces.
    QRectF boundingRectFor(const QRectF &rect) const override { return rect.adjusted(0, -4, 0, 4); }
    void draw(QPainter *painter) override
    {
        painter->save();
        painter->setOpacity(painter->opacity() * o);
        painter->translate(0, y);
        drawSource(painter);
        painter->restore();
    }

private:
    double o = 1;
    double y = 0;
};

// The directive editor's padded box; its outline turns to the mission
// colour while the editor has the focus, on the snap spring.
class FocusFrame final : public QWidget
{
public:
    // The layout makes the frame the editor's parent, so the editor is deleted with it. The 6
    // pixel margins leave the painted box visible around the editor.
    explicit FocusFrame(QWidget *editor) : ticker(this, [this](double now) { return !level.settled(now); })
    {
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(6, 6, 6, 6);
        l->addWidget(editor);
    }
    void setFocused(bool focused)
    {
        // The sheet calls this on every focus change in the application, so a call often brings
        // nothing new; returning early keeps it from restarting the animation.
        if (level.target() == (focused ? 1 : 0))
            return;
        level.animate(focused ? 1 : 0, Theme::Motion::snap, AnimationClock::shared().now());
        ticker.start();
    }
    QColor outline() const
    {
        // Computed from the clock at each call and not stored, so painting and directiveOutline()
        // follow the same course.
        const double t = std::clamp(level.value(AnimationClock::shared().now()), 0.0, 1.0);
        return mixed(Theme::line, at(Theme::mission, 0.6), t);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::inset);
        p.setPen(QPen(outline(), 1));
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    Tween level;
    Ticker ticker;
};

// Drawn as a widget above the card's contents, so that no panel covers the border. It spans the
// whole card and must let mouse events through, or nothing beneath it could be clicked.
class Outline final : public QWidget
{
public:
    explicit Outline(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(at(Theme::mission, 0.45), 1));
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// One library row: icon, name and readout line, the active dot; the
// selected row is raised with a bar on its leading edge, easing in on the
// snap spring.
class MissionRow final : public QAbstractButton
{
public:
    MissionRow(const MissionSheetModel::Row &row, QWidget *parent = nullptr)
        : QAbstractButton(parent), row(row), ticker(this, [this](double now) { return !lift.settled(now); })
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(46);
        setObjectName(row.spec.id);
        // A new row starts at its end state; only later changes through setRow() ease.
        lift.set(row.selected ? 1 : 0);
    }
    void setRow(const MissionSheetModel::Row &next)
    {
        // Has to be compared before row is overwritten, since the old selection tells whether to
        // animate. Changes of text or of the active flag just repaint.
        if (next.selected != row.selected) {
            lift.animate(next.selected ? 1 : 0, Theme::Motion::snap, AnimationClock::shared().now());
            ticker.start();
        }
        row = next;
        update();
    }
    MissionSheetModel::Row row;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const double t = std::clamp(lift.value(AnimationClock::shared().now()), 0.0, 1.0);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor a = Theme::panel, b = Theme::raised;
        p.fillRect(rect(), QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                                            a.blueF() + (b.blueF() - a.blueF()) * t));
        p.fillRect(QRect(0, 0, 2, height()), at(Theme::mission, t));
        Symbols::paint(p, QRectF(12, 0, 16, height()), row.spec.icon, 11, row.active ? Theme::mission : Theme::dim);
        const double x = 12 + 16 + 9;
        // An active row gives up 14 pixels for its dot: at a width of 268 the text runs from 37 to
        // 242, otherwise to 256. Both lines are elided to that span.
        const double right = width() - 12 - (row.active ? 14 : 0);
        QFont nameFont = Theme::mono(Theme::Size::ui, row.active ? QFont::Bold : QFont::Normal);
        p.setFont(nameFont);
        p.setPen(row.active ? Theme::text : Theme::text2);
        const QString name = QFontMetricsF(nameFont).elidedText(row.spec.name, Qt::ElideRight, right - x);
        p.drawText(QRectF(x, 9, right - x, 14), Qt::AlignLeft | Qt::AlignVCenter, name);
        p.setFont(Theme::mono(Theme::Size::micro));
        p.setPen(Theme::faint);
        p.drawText(QRectF(x, 25, right - x, 12), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(Theme::mono(Theme::Size::micro)).elidedText(row.subtitle, Qt::ElideRight, right - x));
        if (row.active) {
            const QPointF c(width() - 14.5, height() / 2.0);
            p.setPen(Qt::NoPen);
            // Four discs with radii from 6.5 down to 3.5 lie on top of one another, so the faint
            // colour builds up towards the dot and reads as a glow.
            for (int r = 4; r >= 1; --r) {
                p.setBrush(at(Theme::mission, 0.8 * 0.18));
                p.drawEllipse(c, 2.5 + r, 2.5 + r);
            }
            p.setBrush(Theme::mission);
            p.drawEllipse(c, 2.5, 2.5);
        }
    }

private:
    Tween lift;
    Ticker ticker;
};

QLabel *caption(const QString &text)
{
    return label(text, Theme::tracked(Theme::mono(Theme::Size::label, QFont::Bold), Theme::kernChrome), Theme::dim);
}

// A checkbox row: the box in the accent colour when on and faint when off,
// the title in text2 or dim; a change eases over on the snap spring, the
// ticked box fading in over the empty one.
class OptionRow final : public FlatButton
{
public:
    OptionRow(const QString &title, const QString &help)
        : FlatButton(title, rowLook()), ticker(this, [this](double now) { return !level.settled(now); })
    {
        setToolTip(help);
        setObjectName(title);
    }
    void setOn(bool on)
    {
        // The first call sets the box directly, as there is no earlier state to ease from; later
        // calls animate, and one that repeats the current target returns at once.
        if (known && level.target() == (on ? 1 : 0))
            return;
        if (known) {
            level.animate(on ? 1 : 0, Theme::Motion::snap, AnimationClock::shared().now());
            ticker.start();
        } else {
            level.set(on ? 1 : 0);
            update();
        }
        known = true;
    }

protected:
    void paintFace(QPainter &p, const QRectF &content) override
    {
        const double t = std::clamp(level.value(AnimationClock::shared().now()), 0.0, 1.0);
        const FlatButton::Look &l = look();
        const QSizeF face = faceSize();
        // The content area may be wider than the face, so box and title are centred together as
        // one unit.
        const double x = content.left() + (content.width() - face.width()) / 2;
        const QRectF box(x, content.top(), l.symbolSize, content.height());
        const QColor ink = mixed(Theme::faint, Theme::accent, t);
        const double opacity = p.opacity();
        // The two symbols cross-fade: at t = 0.25 the empty box is drawn at 0.75 and the ticked
        // one at 0.25 of the painter's own opacity, which is put back before the title.
        p.setOpacity(opacity * (1 - t));
        Symbols::paint(p, box, QStringLiteral("square"), l.symbolSize, ink);
        p.setOpacity(opacity * t);
        Symbols::paint(p, box, QStringLiteral("checkmark.square.fill"), l.symbolSize, ink);
        p.setOpacity(opacity);
        p.setFont(Theme::tracked(l.font, l.tracking));
        p.setPen(mixed(Theme::dim, Theme::text2, t));
        const double textX = box.right() + l.symbolGap;
        p.drawText(QRectF(textX, content.top(), x + face.width() - textX + 1, content.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    static FlatButton::Look rowLook()
    {
        FlatButton::Look l = SheetParts::look(Theme::tracked(Theme::mono(Theme::Size::label, QFont::Bold), 1.0),
                                              Theme::dim, Qt::transparent, Qt::transparent, 0, 2);
        // Sizes the face; the box itself is painted above.
        l.symbol = QStringLiteral("square");
        l.symbolSize = 10;
        l.symbolGap = 6;
        return l;
    }

    Tween level;
    Ticker ticker;
    bool known = false;
};

FlatButton *optionRow(const QString &title, const QString &help)
{
    return new OptionRow(title, help);
}

void setOption(FlatButton *b, bool on)
{
    // The cast is unchecked, so b has to come from optionRow(), as m_alert, m_capture and
    // m_escalate do.
    static_cast<OptionRow *>(b)->setOn(on);
}

QComboBox *picker()
{
    auto *c = new QComboBox;
    c->setFont(Theme::mono(Theme::Size::label));
    c->setFocusPolicy(Qt::ClickFocus);
    c->setStyleSheet(QStringLiteral("QComboBox { color: %1; background: %2; border: 1px solid %3; padding: 2px 6px; }"
                                    "QComboBox QAbstractItemView { color: %1; background: %2; selection-background-color: %4; }")
                         .arg(css(Theme::accent), css(Theme::inset), css(Theme::line), css(at(Theme::accent, 0.25))));
    // The text is for reading only; the model id travels as item data, which the handlers and
    // syncModels() use.
    for (const ModelOption &m : ModelCatalog::all())
        c->addItem(m.name + QStringLiteral("  ·  ") + m.priceLabel(), m.id);
    return c;
}

} // namespace

// The order matters: the builders create the controls that the sync methods write to, the signals
// are connected next, and only then is the model told that the sheet is shown and everything
// filled in. The card is not in a layout; resizeEvent() keeps it centred.
MissionSheet::MissionSheet(DeviceManager *owner, MissionStore *store, QWidget *parent)
    : QWidget(parent), manager(owner), mission(store), m_model(*store)
{
    m_card = new Fill(Theme::bg);
    m_card->setParent(this);
    m_card->setFixedSize(MissionSheetModel::width, MissionSheetModel::height);
    auto *row = new QHBoxLayout(m_card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QWidget *library = buildLibrary();
    library->setFixedWidth(268);
    row->addWidget(library);
    auto *divider = new Fill(Theme::line);
    divider->setFixedWidth(1);
    row->addWidget(divider);
    auto *right = new QVBoxLayout;
    right->setSpacing(0);
    right->addWidget(buildForm(), 1);
    right->addWidget(buildFooter());
    row->addLayout(right, 1);
    auto *outline = new Outline(m_card);
    outline->setGeometry(m_card->rect());
    outline->raise();

    connect(&m_model, &MissionSheetModel::draftChanged, this, [this] {
        syncForm();
        syncLibrary();
    });
    connect(&m_model, &MissionSheetModel::dirtyChanged, this, [this] {
        syncForm();
        syncLibrary();
    });
    connect(&m_model, &MissionSheetModel::libraryChanged, this, &MissionSheet::syncLibrary);
    connect(&m_model, &MissionSheetModel::focusRequested, this, [this] { m_directive->setFocus(); });
    for (auto signal : {&MissionStore::watcherModelChanged, &MissionStore::adjudicatorModelChanged})
        connect(store, signal, this, &MissionSheet::syncModels);
    // Only a change of this switch animates the box; the other store signals leave its visibility
    // alone.
    connect(store, &MissionStore::useAdjudicatorChanged, this, [this] {
        syncModels();
        showAdjudicator(mission->useAdjudicator(), true);
    });
    connect(store->spend(), &SpendMeter::dailyCapUSDChanged, this, &MissionSheet::syncModels);

    // The cap field is left out, since Return there must store the cap and not save the mission;
    // buildModels() connects its editingFinished.
    for (QLineEdit *f : {m_name, m_label, m_rule})
        connect(f, &QLineEdit::returnPressed, this, &MissionSheet::returnPressed);

    m_model.shown();
    syncForm();
    syncLibrary();
    syncModels();
    showAdjudicator(store->useAdjudicator(), false);
}

QWidget *MissionSheet::buildLibrary()
{
    auto *col = new QWidget;
    auto *v = new QVBoxLayout(col);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *top = new Fill(Theme::surface);
    auto *tv = new QVBoxLayout(top);
    tv->setContentsMargins(14, 18, 14, 14);
    tv->setSpacing(12);
    tv->addWidget(label(QStringLiteral("MISSIONS"), Theme::tracked(Theme::mono(Theme::Size::ui, QFont::Bold), Theme::kernTitle),
                        Theme::mission));
    FlatButton::Look track = look(Theme::tracked(Theme::mono(Theme::Size::label, QFont::Bold), 1), Qt::black,
                                  Theme::mission, Qt::transparent, 10, 9);
    track.symbol = QStringLiteral("plus.circle.fill");
    track.symbolSize = 12;
    track.symbolGap = 7;
    auto *trackButton = new FlatButton(QStringLiteral("TRACK SOMETHING ELSE"), track);
    trackButton->setToolTip(QStringLiteral("Write your own tracker — describe anything you want watched"));
    trackButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(trackButton, &QAbstractButton::clicked, &m_model, &MissionSheetModel::trackSomethingElse);
    tv->addWidget(trackButton);
    v->addWidget(top);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A handle only when the library is longer than its column.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(scrollBarStyle());
    scroll->setObjectName(QStringLiteral("libraryScroll"));
    auto *list = new Fill(Theme::bg);
    m_list = list;
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(1);
    scroll->setWidget(list);
    v->addWidget(scroll, 1);
    return col;
}

// Has two ways to bring the list up to date. If the ids on show match the model's in number and
// order, the rows are kept and given new data, so their animations carry on; otherwise the list is
// built anew.
void MissionSheet::syncLibrary()
{
    const QList<MissionSheetModel::Row> rows = m_model.rows();
    QList<MissionRow *> shown;
    // findChildren() returns the rows in the order they were created, which is their order in the
    // layout, so they can be compared by index. Rows marked gone are awaiting deletion but are
    // still children of the list and must not be counted.
    for (MissionRow *r : m_list->findChildren<MissionRow *>(Qt::FindDirectChildrenOnly))
        if (!r->property("gone").toBool())
            shown << r;
    bool same = shown.size() == rows.size();
    // Missions A, B, C against A, C differ in number, and against A, C, B at the second place;
    // both cause a rebuild.
    for (qsizetype k = 0; same && k < rows.size(); ++k)
        same = shown[k]->row.spec.id == rows[k].spec.id;
    if (same) {
        // The same missions: only flags and texts change, so the selection can ease over.
        for (qsizetype k = 0; k < rows.size(); ++k)
            shown[k]->setRow(rows[k]);
        if (m_arm) {
            m_arm->setText(m_model.armLabel());
            m_arm->updateGeometry();
        }
        return;
    }
    // takeAt() hands over the layout item but does not delete its widget, so both are dealt with.
    // The widget is deleted later because this can run inside the click handler of one of these
    // very rows, when loadDraft() changes the model and its signal leads here.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->setProperty("gone", true);
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QLabel *cap = label(QStringLiteral("OR START FROM ONE OF THESE"),
                        Theme::tracked(Theme::mono(Theme::Size::micro, QFont::Bold), 1), Theme::faint);
    cap->setContentsMargins(14, 14, 14, 8);
    m_rows->addWidget(cap);
    for (const MissionSheetModel::Row &r : rows) {
        auto *b = new MissionRow(r);
        const QString id = r.spec.id;
        // The id is captured as a copy; the row data it came from is local and ends with this
        // call.
        connect(b, &QAbstractButton::clicked, this, [this, id] { m_model.loadDraft(id); });
        m_rows->addWidget(b);
    }
    m_rows->addStretch(1);
    if (m_arm) {
        m_arm->setText(m_model.armLabel());
        m_arm->updateGeometry();
    }
    showAll(m_rows);
}

// Builds the header and the scrolling form, and connects the mission's fields to the model. The
// draft is not filled in here; its texts, chip looks and ticks come from syncForm().
QWidget *MissionSheet::buildForm()
{
    auto *col = new QWidget;
    auto *v = new QVBoxLayout(col);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *header = new Fill(Theme::surface);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(14, 12, 14, 12);
    h->addWidget(label(QStringLiteral("WATCH DIRECTIVE"),
                       Theme::tracked(Theme::mono(Theme::Size::ui, QFont::Bold), Theme::kernTitle), Theme::mission));
    m_unsaved = label(QStringLiteral("UNSAVED"), Theme::mono(Theme::Size::micro, QFont::Bold), Qt::black);
    m_unsaved->setStyleSheet(QStringLiteral("color: black; background: %1; padding: 2px 5px;").arg(css(Theme::amber)));
    h->addWidget(m_unsaved);
    h->addStretch(1);
    auto *closeButton = new FlatButton(QStringLiteral("✕ CLOSE [ESC]"),
                                       look(Theme::mono(Theme::Size::label, QFont::Bold), Qt::black, Theme::mission,
                                            Qt::transparent, 8, 4));
    connect(closeButton, &QAbstractButton::clicked, this, &MissionSheet::close);
    h->addWidget(closeButton);
    v->addWidget(header);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setStyleSheet(scrollBarStyle());
    scroll->setObjectName(QStringLiteral("formScroll"));
    auto *form = new Fill(Theme::bg);
    auto *f = new QVBoxLayout(form);
    f->setContentsMargins(16, 16, 16, 16);
    f->setSpacing(16);

    // Name block.
    auto *nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(6);
    nameBlock->addWidget(caption(QStringLiteral("MISSION NAME — LEAVE BLANK AND I'LL NAME IT")));
    auto *nameBox = new Fill(Theme::inset, Theme::line);
    auto *nb = new QHBoxLayout(nameBox);
    nb->setContentsMargins(9, 9, 9, 9);
    nb->setSpacing(8);
    m_icon = new QLabel;
    m_icon->setFixedWidth(18);
    nb->addWidget(m_icon);
    m_name = new QLineEdit;
    m_name->setFrame(false);
    m_name->setPlaceholderText(QStringLiteral("named from your directive"));
    m_name->setFont(Theme::mono(Theme::Size::bodyM));
    m_name->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: transparent; border: none; }").arg(css(Theme::text)));
    // textEdited comes only from typing, not from setText(), so syncForm() can write the field
    // without sending the text back to the model.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &t) { m_model.edit(&MissionSpec::name, t); });
    nb->addWidget(m_name, 1);
    auto *reread = new FlatButton(QStringLiteral("RE-READ"), look(Theme::mono(Theme::Size::micro, QFont::Bold), Theme::mission,
                                                                  Qt::transparent, at(Theme::mission, 0.5), 6, 3));
    reread->setToolTip(QStringLiteral("Re-derive the title, icon and readout from the directive"));
    connect(reread, &QAbstractButton::clicked, &m_model, &MissionSheetModel::reconfigure);
    nb->addWidget(reread);
    nameBlock->addWidget(nameBox);
    f->addLayout(nameBlock);

    // Directive block.
    auto *dirBlock = new QVBoxLayout;
    dirBlock->setSpacing(6);
    auto *dirCaption = new QHBoxLayout;
    dirCaption->addWidget(caption(QStringLiteral("TELL KESTREL WHAT TO WATCH FOR")));
    dirCaption->addStretch(1);
    m_chars = label(QString(), Theme::mono(Theme::Size::micro), Theme::faint);
    dirCaption->addWidget(m_chars);
    dirBlock->addLayout(dirCaption);
    m_directive = new QPlainTextEdit;
    m_directive->setFixedHeight(168);
    m_directive->setFont(Theme::body(Theme::Size::bodyM));
    m_directive->setFrameShape(QFrame::NoFrame);
    m_directive->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: %2; border: none; }")
                                   .arg(css(Theme::text), css(Theme::inset)) + scrollBarStyle());
    m_directiveFrame = new FocusFrame(m_directive);
    // The application's signal reports the widget that gains the focus anywhere, so one test tells
    // the model and the frame both when the editor gets the focus and when it loses it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        const bool focused = now == m_directive;
        m_model.setDirectiveFocused(focused);
        static_cast<FocusFrame *>(m_directiveFrame)->setFocused(focused);
    });
    // Unlike textEdited, this also fires on setPlainText(), which is why syncForm() blocks the
    // editor's signals while it writes.
    connect(m_directive, &QPlainTextEdit::textChanged, this, [this] {
        m_model.edit(&MissionSpec::directive, m_directive->toPlainText());
    });
    dirBlock->addWidget(m_directiveFrame);
    dirBlock->addWidget(label(QStringLiteral("Plain language. Say what matters, what to ignore, and what counts as one event. "
                                             "This text becomes the AI's instructions verbatim."),
                              Theme::mono(Theme::Size::micro), Theme::faint, true));
    f->addLayout(dirBlock);

    // Readout block.
    auto *readBlock = new QVBoxLayout;
    readBlock->setSpacing(8);
    auto *chipRow = new QHBoxLayout;
    chipRow->setSpacing(8);
    chipRow->addWidget(caption(QStringLiteral("READOUT")));
    // Chips are stored in the model's order; syncForm() matches m_chips, m_chipLevels and
    // m_model.chips() by index, so adding or sorting chips in one place alone would light the
    // wrong one.
    for (const MissionSheetModel::Chip &c : m_model.chips()) {
        auto *chip = new FlatButton(c.text, look(Theme::tracked(Theme::mono(Theme::Size::micro, QFont::Bold), 0.8),
                                                 Theme::dim, at(Theme::count, 0.1), Qt::transparent, 7, 3));
        chip->setObjectName(c.text);
        const R readout = c.readout;
        connect(chip, &QAbstractButton::clicked, this, [this, readout] { m_model.chooseReadout(readout); });
        m_chips << chip;
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    readBlock->addLayout(chipRow);
    auto *fields = new QHBoxLayout;
    fields->setSpacing(10);
    m_label = field(QStringLiteral("label, e.g. PLAY TIME"), Theme::mono(Theme::Size::bodyS), Theme::count, 8);
    m_label->setFixedWidth(190);
    connect(m_label, &QLineEdit::textEdited, this, [this](const QString &t) { m_model.setCountLabelText(t); });
    fields->addWidget(m_label);
    m_rule = field(QString(), Theme::mono(Theme::Size::bodyS), Theme::text2, 8);
    connect(m_rule, &QLineEdit::textEdited, this, [this](const QString &t) { m_model.edit(&MissionSpec::countRule, t); });
    fields->addWidget(m_rule, 1);
    readBlock->addLayout(fields);
    f->addLayout(readBlock);

    // Options.
    auto *options = new QHBoxLayout;
    options->setSpacing(18);
    m_alert = optionRow(QStringLiteral("ALERT ON MATCH"), QStringLiteral("Siren + phone notification when the condition fires"));
    m_capture = optionRow(QStringLiteral("SAVE A FRAME"), QStringLiteral("Capture a frame every time the condition fires"));
    // A click changes only the draft. The tick itself turns when syncForm() passes the new value
    // to setOption(), so it follows the model and not the click.
    connect(m_alert, &QAbstractButton::clicked, this, [this] { m_model.toggle(&MissionSpec::alertOnMatch); });
    connect(m_capture, &QAbstractButton::clicked, this, [this] { m_model.toggle(&MissionSpec::captureOnMatch); });
    options->addWidget(m_alert);
    options->addWidget(m_capture);
    options->addStretch(1);
    f->addLayout(options);
    auto *rule = new Fill(Theme::line);
    rule->setFixedHeight(1);
    f->addWidget(rule);
    f->addWidget(buildModels());
    f->addStretch(1);
    scroll->setWidget(form);
    v->addWidget(scroll, 1);
    return col;
}

// These controls act at once on the MissionStore. They are no part of the draft, so their changes
// do not wait for SAVE.
QWidget *MissionSheet::buildModels()
{
    auto *section = new QWidget;
    auto *v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->addWidget(caption(QStringLiteral("AI MODELS")));
    head->addStretch(1);
    head->addWidget(new SpendReadout(mission));
    v->addLayout(head);

    // Builds one model box. combo and note are references to the member pointers, so the call also
    // sets m_watcher and m_watcherNote, or the adjudicator's pair; the connection after each call
    // needs them set.
    auto box = [](const QString &title, const QString &subtitle, QComboBox *&combo, QLabel *&note) {
        auto *b = new Fill(Theme::panel, Theme::line);
        auto *h = new QHBoxLayout(b);
        h->setContentsMargins(8, 8, 8, 8);
        h->setSpacing(10);
        auto *titles = new QVBoxLayout;
        titles->setContentsMargins(0, 0, 0, 0);
        titles->setSpacing(1);
        titles->addWidget(label(title, Theme::tracked(Theme::mono(Theme::Size::micro, QFont::Bold), 1.0), at(Theme::accent, 0.85)));
        titles->addWidget(label(subtitle, Theme::mono(Theme::Size::micro), Theme::faint));
        auto *tw = new QWidget;
        tw->setLayout(titles);
        tw->setMinimumWidth(96);
        h->addWidget(tw);
        combo = picker();
        h->addWidget(combo, 1);
        note = label(QString(), Theme::mono(Theme::Size::micro), Theme::dim, true);
        note->setFixedWidth(230);
        h->addWidget(note);
        return b;
    };
    v->addWidget(box(QStringLiteral("WATCHER"), QStringLiteral("runs every cycle"), m_watcher, m_watcherNote));
    // activated comes only from a choice by the user; setCurrentIndex() in syncModels() does not
    // cause it, so the store's own value is not written back to it.
    connect(m_watcher, &QComboBox::activated, this, [this](int i) {
        mission->setWatcherModel(m_watcher->itemData(i).toString());
    });

    m_escalate = optionRow(QStringLiteral("ESCALATE"), QStringLiteral("Send only flagged frames to a stronger model — this is "
                                                                      "what makes counting accurate without paying for it every cycle"));
    // Only the store is flipped. Its useAdjudicatorChanged signal then updates the tick, the
    // estimate and the visibility of the adjudicator box.
    connect(m_escalate, &QAbstractButton::clicked, this, [this] { mission->setUseAdjudicator(!mission->useAdjudicator()); });
    auto *esc = new QHBoxLayout;
    esc->setSpacing(8);
    esc->addWidget(m_escalate);
    esc->addStretch(1);
    v->addLayout(esc);

    m_adjBox = box(QStringLiteral("ADJUDICATOR"), QStringLiteral("flagged frames only"), m_adjudicator, m_adjNote);
    m_adjBox->setObjectName(QStringLiteral("adjudicatorBox"));
    // showAdjudicator() and the two adjudicator getters cast this effect back to FadeSlide without
    // a check, so no other effect may be set on the box. The widget owns the effect.
    m_adjBox->setGraphicsEffect(new FadeSlide(m_adjBox));
    connect(m_adjudicator, &QComboBox::activated, this, [this](int i) {
        mission->setAdjudicatorModel(m_adjudicator->itemData(i).toString());
    });
    v->addWidget(m_adjBox);

    auto *costRow = new QHBoxLayout;
    costRow->setSpacing(6);
    auto *info = new QLabel;
    info->setPixmap(Symbols::pixmap(QStringLiteral("info.circle"), 8, Theme::faint));
    costRow->addWidget(info);
    m_cost = label(QString(), Theme::mono(Theme::Size::micro), Theme::faint);
    costRow->addWidget(m_cost);
    costRow->addStretch(1);
    v->addLayout(costRow);

    auto *capRow = new QHBoxLayout;
    capRow->setSpacing(8);
    capRow->addWidget(label(QStringLiteral("DAILY CAP"), Theme::mono(Theme::Size::micro, QFont::Bold), Theme::faint));
    m_cap = field(QStringLiteral("0 = none"), Theme::mono(Theme::Size::micro), Theme::amber, 4);
    m_cap->setFixedWidth(54);
    m_cap->setObjectName(QStringLiteral("dailyCap"));
    // Fires on Return and when the field loses the focus, so a typed cap is stored also when the
    // user just moves to another field.
    connect(m_cap, &QLineEdit::editingFinished, this, &MissionSheet::commitCap);
    capRow->addWidget(m_cap);
    capRow->addWidget(label(QStringLiteral("USD — cloud analysis pauses above this"), Theme::mono(Theme::Size::micro), Theme::faint));
    capRow->addStretch(1);
    v->addLayout(capRow);
    return section;
}

// The ADJUDICATOR box fades in while sliding 4 points down into place, and
// back up as it fades out, on the section's glide.
void MissionSheet::showAdjudicator(bool on, bool animated)
{
    auto *fx = static_cast<FadeSlide *>(m_adjBox->graphicsEffect());
    // One value drives both: at 0.25 the box has a quarter of its opacity and sits 3 points above
    // its place, at 1 it is opaque and in place. m_adjShown keeps the last value as the start of
    // the next animation.
    auto apply = [this, fx](double v) {
        m_adjShown = v;
        fx->set(v, -4 * (1 - v));
    };
    if (!animated) {
        m_adjBox->setVisible(on);
        apply(on ? 1 : 0);
        return;
    }
    // Fading in needs the box visible from the start; fading out hides it only when the animation
    // has finished, so the rows below it move up after the fade.
    if (on)
        m_adjBox->setVisible(true);
    auto *anim = new MotionAnimation(Theme::Motion::glide, m_adjBox);
    anim->setStartValue(m_adjShown);
    anim->setEndValue(on ? 1.0 : 0.0);
    connect(anim, &QVariantAnimation::valueChanged, this, [apply](const QVariant &v) { apply(v.toDouble()); });
    connect(anim, &QAbstractAnimation::finished, this, [this, on] { m_adjBox->setVisible(on); });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget *MissionSheet::buildFooter()
{
    auto *bar = new Fill(Theme::surface);
    bar->ruleOnTop = true;
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(14, 11, 14, 11);
    h->setSpacing(10);
    m_delete = new FlatButton(QStringLiteral("DELETE"), look(Theme::mono(9, QFont::Bold), Theme::red, Qt::transparent,
                                                            at(Theme::red, 0.5), 10, 6));
    m_duplicate = new FlatButton(QStringLiteral("DUPLICATE"),
                                 look(Theme::mono(9, QFont::Bold), Theme::dim, Qt::transparent, Theme::line, 10, 6));
    m_duplicate->setToolTip(QStringLiteral("Copy this mission so you can edit it without losing the original"));
    FlatButton::Look save = look(Theme::mono(9, QFont::Bold), Qt::black, Theme::accent, Qt::transparent, 12, 6);
    save.disabledText = Theme::dim;
    save.disabledFill = at(Theme::accent, 0.15);
    m_save = new FlatButton(QStringLiteral("SAVE"), save);
    FlatButton::Look arm = look(Theme::tracked(Theme::mono(9, QFont::Bold), 1), Qt::black, Theme::mission,
                                Qt::transparent, 14, 6);
    arm.symbol = QStringLiteral("scope");
    arm.symbolSize = 10;
    arm.symbolGap = 6;
    m_arm = new FlatButton(QStringLiteral("ARMED"), arm);
    connect(m_delete, &QAbstractButton::clicked, &m_model, &MissionSheetModel::deleteDraft);
    connect(m_duplicate, &QAbstractButton::clicked, &m_model, &MissionSheetModel::duplicateDraft);
    // SAVE and the arm button call the same method; the flag is what sets them apart. Return in a
    // one-line mission field passes true as well and so acts like the arm button.
    connect(m_save, &QAbstractButton::clicked, this, [this] { m_model.save(false); });
    connect(m_arm, &QAbstractButton::clicked, this, [this] { m_model.save(true); });
    h->addWidget(m_delete);
    h->addWidget(m_duplicate);
    h->addStretch(1);
    h->addWidget(m_save);
    h->addWidget(m_arm);
    return bar;
}

// Brings the form in line with the draft. It can also run after a keystroke, when an edit changes
// the model and the model's signal leads back here; writing a text only when it differs keeps the
// caret and the undo history of the field being typed in.
void MissionSheet::syncForm()
{
    const MissionSpec &d = m_model.draft();
    m_unsaved->setVisible(m_model.dirty());
    m_icon->setPixmap(Symbols::pixmap(d.icon, 13, Theme::mission));
    if (m_name->text() != d.name)
        m_name->setText(d.name);
    if (m_directive->toPlainText() != d.directive) {
        // setPlainText() emits textChanged, which would hand the draft's own text back to the
        // model as an edit.
        const QSignalBlocker quiet(m_directive);
        m_directive->setPlainText(d.directive);
    }
    m_chars->setText(m_model.charsText());
    // The chosen readout chip turns to its selected look on the snap spring.
    const double now = AnimationClock::shared().now();
    // The sizes differ only on the first run, when m_chipLevels is still empty; the chips then
    // take their looks without easing.
    const bool first = m_chipLevels.size() != m_chips.size();
    if (first)
        m_chipLevels = QList<Tween>(m_chips.size(), Tween(0));
    bool moved = false;
    for (int i = 0; i < m_chips.size(); ++i) {
        const double target = m_model.chips()[i].selected ? 1 : 0;
        if (first)
            m_chipLevels[i].set(target);
        else if (m_chipLevels[i].target() != target) {
            // Runs only when the target has changed, so a keystroke during the easing does not
            // start it again.
            m_chipLevels[i].animate(target, Theme::Motion::snap, now);
            moved = true;
        }
    }
    paintChips(now);
    if (moved) {
        // Made on the first change and then reused. The callback paints first and then asks for
        // more ticks as long as one chip has not settled, so the last tick still paints the final
        // colours.
        if (!m_chipTicker)
            m_chipTicker = new Ticker(this, [this](double t) {
                paintChips(t);
                for (const Tween &level : std::as_const(m_chipLevels))
                    if (!level.settled(t))
                        return true;
                return false;
            });
        m_chipTicker->start();
    }
    if (m_label->text() != m_model.countLabelText())
        m_label->setText(m_model.countLabelText());
    if (m_rule->text() != d.countRule)
        m_rule->setText(d.countRule);
    m_rule->setPlaceholderText(m_model.rulePlaceholder());
    setOption(m_alert, d.alertOnMatch);
    setOption(m_capture, d.captureOnMatch);
    if (m_delete) {
        m_delete->setVisible(m_model.deleteShown());
        m_save->setEnabled(m_model.saveEnabled());
        m_arm->setText(m_model.armLabel());
        m_arm->updateGeometry();
    }
}

void MissionSheet::syncModels()
{
    if (!mission)
        return;
    auto select = [](QComboBox *c, QLabel *note, const QString &id) {
        c->setCurrentIndex(c->findData(id)); // an unknown id marks no item
        note->setText(ModelCatalog::option(id).note);
    };
    select(m_watcher, m_watcherNote, mission->watcherModel());
    select(m_adjudicator, m_adjNote, mission->adjudicatorModel());
    setOption(m_escalate, mission->useAdjudicator());
    m_cost->setText(SheetTexts::estimateLine(
        SheetTexts::dailyEstimate(mission->watcherModel(), mission->adjudicatorModel(), mission->useAdjudicator())));
    // A change arriving while the user types a cap would otherwise replace the half-typed number;
    // commitCap() writes the field when typing is done.
    if (!m_cap->hasFocus())
        m_cap->setText(SheetTexts::capText(mission->spend()->dailyCapUSD(), QLocale()));
}

void MissionSheet::commitCap()
{
    if (!mission)
        return;
    // Text that does not parse leaves the stored cap alone. The field is rewritten in either case,
    // so a bad entry turns back into the cap in force and a good one takes the standard form.
    if (const std::optional<double> cap = SheetTexts::parseCap(m_cap->text(), QLocale()))
        mission->spend()->setDailyCapUSD(*cap);
    m_cap->setText(SheetTexts::capText(mission->spend()->dailyCapUSD(), QLocale()));
}

QColor MissionSheet::directiveOutline() const
{
    return static_cast<FocusFrame *>(m_directiveFrame)->outline();
}

double MissionSheet::adjudicatorOpacity() const
{
    return static_cast<FadeSlide *>(m_adjBox->graphicsEffect())->opacity();
}

double MissionSheet::adjudicatorOffset() const
{
    return static_cast<FadeSlide *>(m_adjBox->graphicsEffect())->offset();
}

bool MissionSheet::unsavedShown() const
{
    // isVisibleTo() tells whether the label would show if the sheet did, so the answer holds
    // before the sheet is on screen. The const_cast is needed only because Qt takes the ancestor
    // as a non-const pointer; nothing is changed.
    return m_unsaved->isVisibleTo(const_cast<MissionSheet *>(this));
}

// Only lowers the manager's flag; this method itself neither hides nor deletes the sheet.
void MissionSheet::close()
{
    if (manager)
        manager->setShowMission(false);
}

// Reached in two ways: from the returnPressed signal of the one-line mission fields and from the
// key bound in mount(). The focus decides, so both ways end in the same action.
void MissionSheet::returnPressed()
{
    // The directive editor takes Return as a new line; the cap field commits.
    QWidget *focus = QApplication::focusWidget();
    if (focus == m_directive)
        return;
    if (focus == m_cap) {
        commitCap();
        return;
    }
    m_model.save(true);
}

void MissionSheet::mount(RootView &root)
{
    // The factory holds root by reference, so root has to outlive it; each call builds a new sheet
    // with its own model.
    root.setSheet(RootView::Sheet::mission, [&root]() -> QWidget * {
        DeviceManager *m = root.manager();
        auto *sheet = new MissionSheet(m, m->mission());
        KeyRouter &keys = root.keys();
        // The sheet closed before may still be fading out with its keys.
        if (QWidget *previous = root.layer(RootView::Layer::sheet)->content())
            keys.unbind(previous);
        keys.bind(sheet, KeyLayer::sheet, Qt::Key_Escape, [sheet] { sheet->close(); }, true);
        // Return away from a field; the one-line fields hand it on themselves
        // and the directive editor keeps it as a line break.
        keys.bind(sheet, KeyLayer::sheet, Qt::Key_Return, [sheet] { sheet->returnPressed(); });
        return sheet;
    });
}

void MissionSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A window smaller than the card would give a negative offset: with 200 pixels too few it
    // would be -100. Clamping to 0 keeps the top left corner in view and lets the right and bottom
    // run out.
    m_card->move(std::max(0, (width() - m_card->width()) / 2), std::max(0, (height() - m_card->height()) / 2));
}

// Turns each chip's level into colours, from dim text on a faint count colour to black text on the
// full one. Called once by syncForm() and then at every tick of the chip ticker.
void MissionSheet::paintChips(double now)
{
    auto mix = [](const QColor &a, const QColor &b, double k) {
        return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * k, a.greenF() + (b.greenF() - a.greenF()) * k,
                                a.blueF() + (b.blueF() - a.blueF()) * k, a.alphaF() + (b.alphaF() - a.alphaF()) * k);
    };
    for (int i = 0; i < m_chips.size() && i < m_chipLevels.size(); ++i) {
        const double k = std::clamp(m_chipLevels[i].value(now), 0.0, 1.0);
        // Starts from the chip's current look, so padding, font and the rest stay as buildForm()
        // set them.
        FlatButton::Look l = m_chips[i]->look();
        l.text = mix(Theme::dim, QColor(Qt::black), k);
        l.fill = mix(at(Theme::count, 0.1), Theme::count, k);
        m_chips[i]->setLook(l);
    }
}
