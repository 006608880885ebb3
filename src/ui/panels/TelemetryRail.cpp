/*
 * Stacks the mission panel, the threat gauge, the tab strip and the open tab's content in one
 * column. Choosing a tab records it, slides the strip's capsule, then deletes the old content and
 * builds the new. Pointers to widgets inside a tab are therefore valid only while that tab is open
 * and are cleared on each switch. The system tab is also rebuilt in place when cameras change. A
 * null manager is allowed and gives empty or default content.
 */
#include "ui/panels/TelemetryRail.h"
#include "core/DeviceManager.h"
#include "feeds/CameraFeed.h"
#include "intel/CloudAnalyst.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "ui/kit/AnimationClock.h"
#include "ui/kit/ScrollBars.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Tween.h"
#include "ui/panels/ActivityFeedView.h"
#include "ui/panels/ChatView.h"
#include "ui/panels/EventLogView.h"
#include "ui/panels/MiniTelemetryFooter.h"
#include "ui/panels/PanelText.h"
#include "ui/panels/SceneIntelPanel.h"
#include "ui/panels/TelemetryRow.h"
#include "ui/panels/ThreatGauge.h"
#include "ui/wall/SectionHeader.h"
#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <cmath>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>

// The order must match the numeric values of Tab: buttons are made in this order, then looked up
// and slid to by int(tab).
const QList<TelemetryRail::TabInfo> TelemetryRail::tabs = {
    {Tab::activity, QStringLiteral("LIVE"), QStringLiteral("dot.radiowaves.left.and.right"),
     QStringLiteral("Live activity — every event and AI observation as it happens")},
    {Tab::ask, QStringLiteral("ASK AI"), QStringLiteral("sparkles"),
     QStringLiteral("Ask questions about anything the cameras have seen today")},
    {Tab::system, QStringLiteral("SYSTEM"), QStringLiteral("slider.horizontal.3"),
     QStringLiteral("System log — camera links, storage, service status")},
};

namespace {
const Animation tabSpring = Animation::spring(0.4, 0.76);

// A full-width clickable line of text on the panel fill.
class PanelButton final : public QAbstractButton
{
public:
    // The callback draws the text in the widget's own coordinates, over the fill. It is kept for
    // the button's life, so whatever it captures must last as long.
    PanelButton(std::function<void(QPainter &, const QRectF &)> draw, QWidget *parent)
        : QAbstractButton(parent), m_draw(std::move(draw))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(8 + 14 + 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), underMouse() ? Theme::raised : Theme::panel);
        m_draw(p, rect());
    }

private:
    std::function<void(QPainter &, const QRectF &)> m_draw;
};

// Paints only the icon, title and outline of a tab, as the capsule behind them belongs to the
// strip. Whether it is selected is asked at each paint and not stored, so a change of tab must be
// followed by an update of the buttons.
class TabButton final : public QAbstractButton
{
public:
    TabButton(const TelemetryRail::TabInfo &info, std::function<bool()> selected, QWidget *parent)
        : QAbstractButton(parent), m_info(info), m_selected(std::move(selected))
    {
        setText(info.title);
        setToolTip(info.help);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(8 + 14 + 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = m_selected();
        const QColor ink = on ? QColor(Qt::black) : Theme::text2;
        const QFont f = Theme::tracked(Theme::mono(10, QFont::Bold), 1);
        // Icon 12, space 5, then the title, centred as one group; the title therefore starts 17
        // from the group's left edge.
        const double w = 12 + 5 + QFontMetricsF(f).horizontalAdvance(m_info.title);
        const double x = width() / 2.0 - w / 2;
        Symbols::paint(p, QRectF(x, 0, 12, height()), m_info.symbol, 10, ink);
        p.setFont(f);
        p.setPen(ink);
        p.drawText(QRectF(x + 17, 0, w, height()), Qt::AlignLeft | Qt::AlignVCenter, m_info.title);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The open tab has no outline, as the accent capsule marks it.
        if (!on) {
            p.setPen(QPen(Theme::line, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        }
    }

private:
    TelemetryRail::TabInfo m_info;
    std::function<bool()> m_selected;
};
} // namespace

// The tab strip: a surface capsule per tab and one accent capsule that
// slides to the open tab on the rail's spring.
class TelemetryRail::Strip final : public QWidget
{
public:
    // The ticker's callback answers true while the slide is still moving.
    explicit Strip(TelemetryRail *rail) : QWidget(rail), m_rail(rail),
        m_ticker(new Ticker(this, [this](double now) { return !m_x.settled(now); }))
    {
        setFixedHeight(6 + 30 + 6);
    }
    // Moves the capsule to a tab. The tween holds a tab index, not pixels, so a resize during the
    // slide still lands the capsule on the button.
    void moveTo(int index, bool animated)
    {
        // A hidden strip has no slide to show, so it jumps straight to the tab.
        if (animated && isVisible())
        {
            m_x.animate(index, tabSpring, AnimationClock::shared().now());
            m_ticker->start();
        } else {
            m_x.set(index);
        }
        update();
    }
    // Blends the geometry of the two buttons around the current position. With buttons at left 8
    // and 108, a position of 0.25 gives i = 0, t = 0.25 and a left edge of 8 + 100 * 0.25 = 33.
    // The result is in the strip's coordinates.
    QRectF capsule() const
    {
        const double x = m_x.value(AnimationClock::shared().now());
        const auto &b = m_rail->m_tabButtons;
        if (b.isEmpty())
            return {};
        // The clamp keeps both indexes inside the list when the position runs past either end.
        // Beyond the last tab i and j are the same button, so the capsule rests there.
        const int i = std::clamp(int(std::floor(x)), 0, int(b.size()) - 1);
        const int j = std::min(i + 1, int(b.size()) - 1);
        const double t = x - i;
        const QRectF a = b[i]->geometry(), c = b[j]->geometry();
        return QRectF(a.left() + (c.left() - a.left()) * t, a.top(), a.width() + (c.width() - a.width()) * t,
                      a.height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Theme::bg);
        for (QAbstractButton *b : m_rail->m_tabButtons) {
            const QRectF r = QRectF(b->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::surface);
            p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        }
        // Drawn after the plain capsules to cover them. The buttons are child widgets, painted
        // after their parent, so icon and title end up on top.
        const QRectF c = capsule().adjusted(0.5, 0.5, -0.5, -0.5);
        p.setBrush(Theme::accent);
        p.drawRoundedRect(c, c.height() / 2, c.height() / 2);
    }

private:
    TelemetryRail *m_rail;
    Tween m_x;
    Ticker *m_ticker;
};

// Builds the fixed part of the rail, then the first tab's content. The gauge starts at the
// analyst's present threat, or at 0 without an analyst, and follows its signal from then on.
TelemetryRail::TelemetryRail(DeviceManager *manager, QWidget *parent)
    : QWidget(parent), m_manager(manager), m_layout(new QVBoxLayout(this)), m_mission(new QWidget(this)),
      m_gauge(new ThreatGauge(manager && manager->analyst() ? manager->analyst()->threat() : 0, this))
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bg);
    setPalette(pal);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(1);
    m_mission->setFixedHeight(0);
    m_layout->addWidget(m_mission);
    m_layout->addSpacing(2);
    m_layout->addWidget(m_gauge);
    m_layout->addSpacing(2);
    if (manager && manager->analyst())
        connect(manager->analyst(), &CloudAnalyst::threatChanged, m_gauge,
                [this] { m_gauge->setLevel(m_manager->analyst()->threat()); });

    auto *strip = new Strip(this);
    m_strip = strip;
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);
    for (const TabInfo &info : tabs) {
        // The tab is copied into both lambdas, as the loop's reference ends with each turn; the
        // rail itself is asked for the open tab.
        auto *b = new TabButton(info, [this, t = info.tab] { return m_tab == t; }, strip);
        connect(b, &QAbstractButton::clicked, this, [this, t = info.tab] { setTab(t); });
        m_tabButtons << b;
        row->addWidget(b, 1);
    }
    m_layout->addWidget(strip);
    showTab();
}

TelemetryRail::~TelemetryRail() = default;

QAbstractButton *TelemetryRail::tabButton(Tab tab) const
{
    // value() gives null for an index outside the list instead of failing.
    return m_tabButtons.value(int(tab));
}

QRectF TelemetryRail::selectionRect() const
{
    // The constructor stores a Strip in this pointer, which is what makes the cast valid.
    return static_cast<Strip *>(m_strip)->capsule();
}

void TelemetryRail::setChatFactory(ChatFactory make)
{
    m_makeChat = std::move(make);
    // Replaces a chat that is already open; otherwise the factory is used the next time the tab
    // opens.
    if (m_tab == Tab::ask)
        showTab();
}

// The rail takes ownership of the panel and deletes the one before it, so the caller must not pass
// the panel already in place or keep a pointer to the old one.
void TelemetryRail::setMissionPanel(QWidget *panel)
{
    m_layout->replaceWidget(m_mission, panel);
    delete m_mission;
    m_mission = panel;
    panel->setParent(this);
    // Changing a widget's parent hides it, so it has to be shown again.
    panel->show();
}

void TelemetryRail::setTab(Tab tab)
{
    // Clicking the open tab does nothing, so its content is not rebuilt and a half-typed question
    // survives.
    if (tab == m_tab)
        return;
    // Set before the rest, because the buttons' painting and showTab both read it.
    m_tab = tab;
    static_cast<Strip *>(m_strip)->moveTo(int(tab), true);
    for (QAbstractButton *b : m_tabButtons)
        b->update();
    showTab();
}

void TelemetryRail::showTab()
{
    // The open tab's content is built anew each time; the chat's half-typed
    // question goes with it.
    if (m_content) {
        m_layout->removeWidget(m_content);
        delete m_content;
    }
    // These pointed into the content just deleted. Clearing all of them leaves null for every tab
    // but the one built below, and rebuildSystem relies on that.
    m_activity = nullptr;
    m_footer = nullptr;
    m_chat = nullptr;
    m_systemScroll = nullptr;
    m_systemList = nullptr;
    m_log = nullptr;
    m_restore = nullptr;
    m_add = nullptr;

    auto *content = new QWidget(this);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    switch (m_tab) {
    case Tab::activity:
        m_activity = new ActivityFeedView(m_manager, m_manager ? m_manager->analyst() : nullptr, content);
        m_footer = new MiniTelemetryFooter(m_manager, content);
        v->addWidget(m_activity, 1);
        v->addWidget(m_footer);
        break;
    case Tab::ask:
        // A chat from the factory is put under the content, so it is deleted with it on the next
        // switch; the factory must return a new widget each time.
        m_chat = m_makeChat ? m_makeChat() : new ChatView(m_manager ? m_manager->chat() : nullptr, content);
        m_chat->setParent(content);
        v->addWidget(m_chat, 1);
        break;
    case Tab::system: {
        m_systemScroll = new QScrollArea(content);
        m_systemScroll->setFrameShape(QFrame::NoFrame);
        m_systemScroll->setWidgetResizable(true);
        m_systemScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ScrollBars::slim(m_systemScroll);
        m_systemList = new QWidget;
        m_systemList->setAutoFillBackground(true);
        m_systemList->setPalette(palette());
        m_systemScroll->setWidget(m_systemList);
        v->addWidget(m_systemScroll, 1);
        // Needs m_systemList, so it comes after the list is made; with a null list it would return
        // without building.
        rebuildSystem();
        if (m_manager) {
            // The list is the context object, so these connections end when it is deleted. With
            // the rail as context, each visit to the tab would add another set.
            connect(m_manager, &DeviceManager::feedsChanged, m_systemList, [this] { rebuildSystem(); });
            // A new primary camera only changes a mark on the rows, so they are updated in place
            // without a rebuild.
            connect(m_manager, &DeviceManager::primaryIDChanged, m_systemList, [this] {
                for (TelemetryRow *row : m_systemList->findChildren<TelemetryRow *>())
                    row->setPrimary(row->feed() && m_manager->primaryID() == row->feed()->id());
            });
            connect(m_manager, &DeviceManager::disabledOpticsCountChanged, m_systemList, [this] { rebuildSystem(); });
        }
        break;
    }
    }
    m_content = content;
    m_layout->addWidget(content, 1);
}

void TelemetryRail::rebuildSystem()
{
    if (!m_systemList)
        return;
    // Rebuilt whole: a handful of cameras, and it changes only on camera events.
    delete m_systemList->layout();
    // The layout goes first, since a widget accepts no second one while it has a layout, and
    // deleting it leaves the widgets behind. Only direct children are listed: deeper ones die with
    // their parents, and a full list would hold pointers already deleted.
    for (QWidget *w : m_systemList->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete w;
    m_log = nullptr;
    m_restore = nullptr;
    m_add = nullptr;
    auto *v = new QVBoxLayout(m_systemList);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    v->addWidget(new SectionHeader(QStringLiteral("CAMERA STATUS"), QStringLiteral("///"), m_systemList));
    DeviceManager *dm = m_manager;
    // Without a manager the list is empty, so the notice for no cameras appears.
    const QList<CameraFeed *> feeds = dm ? dm->feeds() : QList<CameraFeed *>{};
    for (CameraFeed *feed : feeds) {
        // The callbacks below can run after the feed has been destroyed, so they hold a guarded
        // pointer and test it.
        QPointer<CameraFeed> f = feed;
        auto *row = new TelemetryRow(feed, dm->primaryID() == feed->id(), [dm, f] {
            if (f)
                dm->disableFeed(f);
        }, m_systemList);
        connect(row, &TelemetryRow::tapped, this, [dm, f] {
            if (f)
                dm->setPrimaryID(f->id());
        });
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QWidget::customContextMenuRequested, row, [row, dm, f](const QPoint &pos) {
            if (!f)
                return;
            QMenu menu(row);
            QAction *a = menu.addAction(PanelText::removeMenuItem(f->isNetwork()));
            if (menu.exec(row->mapToGlobal(pos)) == a && f)
                dm->disableFeed(f);
        });
        v->addWidget(row);
    }
    if (feeds.isEmpty()) {
        auto *none = new QLabel(m_systemList);
        none->setTextFormat(Qt::PlainText);
        none->setText(QStringLiteral("NO CAMERAS CONNECTED"));
        none->setFont(Theme::mono(10));
        none->setAlignment(Qt::AlignCenter);
        none->setAutoFillBackground(true);
        QPalette pal = none->palette();
        pal.setColor(QPalette::Window, Theme::panel);
        pal.setColor(QPalette::WindowText, Theme::dim);
        none->setPalette(pal);
        // 18 above and below the line: the scroller's style sheet sets the
        // margins of everything in it, so the height is set, not the margins.
        none->setFixedHeight(int(std::ceil(QFontMetricsF(none->font()).height())) + 2 * 18);
        v->addWidget(none);
    }
    m_add = new PanelButton(
        [](QPainter &p, const QRectF &r) {
            // The plus sign and the text have different fonts, so each is measured and the two are
            // centred as a group, 6 apart.
            const QFont plus = Theme::mono(11, QFont::Bold), text = Theme::mono(9, QFont::Bold);
            const QString label = QStringLiteral("ADD A CAMERA — PHONE (PRISM) OR IP CAM");
            const double pw = QFontMetricsF(plus).horizontalAdvance(QStringLiteral("+"));
            const double w = pw + 6 + QFontMetricsF(text).horizontalAdvance(label);
            const double x = r.center().x() - w / 2;
            p.setFont(plus);
            p.setPen(Theme::accent);
            p.drawText(QRectF(x, r.top(), pw + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("+"));
            p.setFont(text);
            p.setPen(Theme::dim);
            p.drawText(QRectF(x + pw + 6, r.top(), w, r.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
        },
        m_systemList);
    connect(m_add, &QAbstractButton::clicked, this, [dm] {
        if (dm)
            dm->setShowAddFeed(true);
    });
    v->addWidget(m_add);
    // Read once for each rebuild; a change in the count triggers a rebuild, so the button's text
    // needs no update of its own. With none hidden, m_restore stays null.
    const QString restore = PanelText::restoreLabel(dm ? dm->disabledOpticsCount() : 0);
    if (!restore.isEmpty()) {
        // The text is captured by value, as the local string is gone by the time the button
        // paints.
        m_restore = new PanelButton(
            [restore](QPainter &p, const QRectF &r) {
                p.setFont(Theme::mono(9, QFont::Bold));
                p.setPen(Theme::amber);
                p.drawText(r, Qt::AlignCenter, restore);
            },
            m_systemList);
        m_restore->setText(restore);
        connect(m_restore, &QAbstractButton::clicked, this, [dm] {
            if (dm)
                dm->resetDisabledOptics();
        });
        v->addWidget(m_restore);
    }
    v->addWidget(new SceneIntelPanel(dm ? dm->intel() : nullptr, m_systemList));
    v->addWidget(new SectionHeader(QStringLiteral("EVENT LOG"), QStringLiteral("///"), m_systemList));
    m_log = new EventLogView(m_manager, m_systemList);
    v->addWidget(m_log);
    // The scroll area stretches the list to at least its own height; the stretch takes the spare
    // space at the bottom, so the rows above are not pulled apart.
    v->addStretch(1);
}
