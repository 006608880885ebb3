// The five pages of the first run (part of OnboardingView).
#include "feeds/CameraFeed.h"
#include "ui/kit/Glow.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextBlock.h"
#include "ui/kit/Theme.h"
#include "ui/shell/AndroidIcon.h"
#include "ui/shell/AppIcon.h"
#include "ui/shell/CameraLineupArt.h"
#include "ui/shell/OnboardingParts.h"
#include "ui/shell/OnboardingView.h"
#include "ui/shell/PageHost.h"
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

using namespace OnboardingParts;

namespace {

// Replaces the alpha of the colour instead of multiplying it: a colour that is already half clear
// comes out at exactly a.
QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

// A page: its elements stacked, aligned leading, 20 apart. Elements with a
// "glow" colour get a halo painted around them by the page, which keeps a
// margin for halos on every side but the bottom.
class Page final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // A widget cannot paint outside its own rectangle, so halos are drawn here, on the page. The
    // page paints before its children, which puts the halo under the element.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The search is recursive, so an element wrapped in spaced() or row() keeps its halo.
        // Without the property the colour is invalid and the widget is passed over.
        for (QWidget *w : findChildren<QWidget *>()) {
            const QColor glow = w->property("glow").value<QColor>();
            if (!glow.isValid() || !w->isVisible())
                continue;
            // mapTo gives the position in page coordinates at any depth of nesting; pos() would be
            // relative to the direct parent.
            const QRectF r(w->mapTo(this, QPoint(0, 0)), QSizeF(w->size()));
            Glow::paintRect(p, r, w->property("glowCorner").toReal(), glow, w->property("glowRadius").toReal());
        }
    }
};

// Takes over the elements: adding them to the page's layout makes them its children, so they are
// deleted with it. Until then they are parentless, and showing one would open it as a window of
// its own.
QWidget *pageWith(const QList<QWidget *> &elements, const QString &name)
{
    auto *page = new Page;
    page->setObjectName(name);
    auto *layout = new QVBoxLayout(page);
    const int m = OnboardingView::pageMargin;
    layout->setContentsMargins(m, m, m, 0);
    layout->setSpacing(20);
    for (QWidget *e : elements)
        layout->addWidget(e, 0, Qt::AlignLeft);
    // Takes the spare height, so the elements stay packed at the top instead of spreading out.
    layout->addStretch(1);
    return page;
}

// Extra room above an element, on top of the page's spacing.
QWidget *spaced(QWidget *w, int above)
{
    // The room is a margin inside a wrapper, so hiding the wrapper removes it too. With above = 10
    // on a page spaced 20 apart, the gap to the previous element is 30.
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, above, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(w, 0, Qt::AlignLeft);
    return box;
}

QWidget *row(const QList<QWidget *> &items, int spacing)
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *w : items)
        layout->addWidget(w, 0, Qt::AlignVCenter);
    // Spare width goes to the right end, so the items stay packed at the left.
    layout->addStretch(1);
    return box;
}

// The application's icon, 76 × 76; the page paints its green glow.
class WelcomeIcon final : public QWidget
{
public:
    WelcomeIcon()
    {
        setFixedSize(76, 76);
        // The page finds the halo by these property names and reads them as a colour and two
        // numbers. A misspelt name would leave the radius or the corner at 0, or give no halo.
        setProperty("glow", withAlpha(Theme::accent, 0.35));
        setProperty("glowRadius", 18.0);
        setProperty("glowCorner", 17.0);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The pixmap is asked for in device pixels and drawn into the logical rectangle: at a
        // ratio of 1.5 that is 114 pixels for 76 units, which keeps the icon sharp.
        p.drawPixmap(rect(), AppIcon::pixmap(int(76 * devicePixelRatioF())));
    }
};

// A symbol drawn through the icon font at a size, in a colour.
class SymbolMark final : public QWidget
{
public:
    SymbolMark(const QString &name, int px, const QColor &colour) : name(name), px(px), colour(colour)
    {
        // One pixel of room on each side: a 12 pixel symbol gets a 14 × 14 widget.
        setFixedSize(px + 2, px + 2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Symbols::paint(p, QRectF(rect()), name, px, colour);
    }

private:
    QString name;
    int px;
    QColor colour;
};

} // namespace

// Only 1 is singular: 1 gives "1 CAMERA ONLINE" and 3 gives "3 CAMERAS ONLINE". 0 takes the plural
// as well, but the optics page hides the line then.
QString OnboardingView::countLine(int feeds)
{
    return QStringLiteral("%1 CAMERA%2 ONLINE — THAT'S YOUR HOME, LIVE.")
        .arg(feeds)
        .arg(feeds == 1 ? QString() : QStringLiteral("S"));
}

// Names the first network feed in list order; later ones are not mentioned. phonePage() recognises
// the linked case by the first word of this text, so the two must change together.
QString OnboardingView::phoneLine(const QList<CameraFeed *> &feeds)
{
    for (CameraFeed *f : feeds)
        if (f->isNetwork())
            return QStringLiteral("ALREADY LINKED: %1 — IT FOUND ITSELF.").arg(f->name());
    return QStringLiteral("ENABLE WIRELESS DEBUGGING ON THE PHONE AND IT'LL APPEAR ON ITS OWN.");
}

QString OnboardingView::opticsLede(bool authorized)
{
    return authorized ? QStringLiteral("Found and linked automatically — this computer's eye, your phone over the "
                                       "network, any webcam.")
                      : QStringLiteral("Camera access comes first — that check is Kestrel waking up your optics.");
}

QList<QPair<QString, QString>> OnboardingView::shortcuts()
{
    return {{QStringLiteral("G"), QStringLiteral("grid ↔ spotlight")},
            {QStringLiteral("F"), QStringLiteral("full-screen a feed")},
            {QStringLiteral("S"), QStringLiteral("capture a frame")},
            {QStringLiteral("R"), QStringLiteral("record a clip")},
            {QStringLiteral("1–9"), QStringLiteral("jump to a camera")}};
}

QWidget *OnboardingView::welcomePage()
{
    auto *privacyHead = new TextBlock(QStringLiteral("WE TAKE PRIVACY VERY SERIOUSLY."), Theme::mono(11, QFont::Bold),
                                      Theme::accent);
    privacyHead->setTracking(2);
    auto *privacy = new QWidget;
    auto *stack = new QVBoxLayout(privacy);
    stack->setContentsMargins(0, 6, 0, 0);
    stack->setSpacing(7);
    stack->addWidget(row({new SymbolMark(QStringLiteral("lock.shield.fill"), 12, Theme::accent), privacyHead}, 7));
    stack->addWidget(statusLine(QStringLiteral("EVERYTHING YOU'LL SEE STAYS ON THIS COMPUTER. NOTHING LEAVES UNLESS "
                                               "YOU SAY SO."),
                                Theme::dim));
    // The first and last part of the headline are empty, so the whole word is set in the serif
    // italic of display().
    return pageWith({new WelcomeIcon, kicker(heading(0)), display(QString(), QStringLiteral("Hello."), QString(), 76, Theme::text),
                     lede(QStringLiteral("This is Kestrel — every camera in your house, on one wall of glass.")), privacy},
                    QStringLiteral("welcome"));
}

QWidget *OnboardingView::opticsPage()
{
    auto *ledeText = lede(opticsLede(m_manager && m_manager->authorized()));
    auto *scanningText = new TextBlock(QStringLiteral("SCANNING OPTICAL BUS…"), Theme::mono(10, QFont::Bold), Theme::dim);
    scanningText->setTracking(1);
    QWidget *scanning = spaced(row({new Spinner, scanningText}, 10), 10);
    scanning->setObjectName(QStringLiteral("scanning"));
    // The hook makes the live picture of a cell; when it is not set, the cells paint the feed's
    // own pictures.
    auto *previews = new PreviewRow(m_hooks.preview);
    QWidget *previewBox = spaced(previews, 8);
    auto *count = statusLine(QString(), Theme::accent);
    count->setObjectName(QStringLiteral("countLine"));

    // Follows the cameras as the controller finds them.
    auto refresh = [this, ledeText, scanning, previews, previewBox, count] {
        // Without a manager the page acts as if no camera were there: the scanning row stays
        // visible.
        const QList<CameraFeed *> feeds = m_manager ? m_manager->feeds() : QList<CameraFeed *>();
        ledeText->setText(opticsLede(m_manager && m_manager->authorized()), Theme::body(19), Theme::dim);
        scanning->setVisible(feeds.isEmpty());
        previewBox->setVisible(!feeds.isEmpty());
        count->setVisible(!feeds.isEmpty());
        // At most four cells are shown, but the line below counts all feeds: six cameras give four
        // previews and "6 CAMERAS".
        previews->setFeeds(feeds.mid(0, 4));
        count->setText(countLine(int(feeds.size())), Theme::mono(9, QFont::Bold), Theme::accent);
        // The rows shown have changed, so the page is refitted and the view laid out anew.
        m_pages->refit();
        layoutChildren();
    };
    QWidget *page = pageWith({new CameraLineupArt, kicker(heading(1)),
                              display(QStringLiteral("Your "), QStringLiteral("cameras"), QStringLiteral("."), 56, Theme::text),
                              ledeText, scanning, previewBox, count},
                             QStringLiteral("optics"));
    // The page is the context object, so the connections end with it and refresh() is not called
    // on its deleted widgets.
    if (m_manager) {
        connect(m_manager, &DeviceManager::feedsChanged, page, refresh);
        connect(m_manager, &DeviceManager::authorizedChanged, page, refresh);
    }
    // Runs only after pageWith(): it shows and hides widgets, and they need a parent by then or
    // they would open as windows.
    refresh();
    return page;
}

QWidget *OnboardingView::phonePage()
{
    auto *status = new TextBlock;
    status->setObjectName(QStringLiteral("phoneLine"));
    status->setTracking(1.5);
    // Changes only text and colour, so unlike the optics page's refresh it may run before the page
    // exists.
    auto refresh = [this, status] {
        const QList<CameraFeed *> feeds = m_manager ? m_manager->feeds() : QList<CameraFeed *>();
        const QString line = phoneLine(feeds);
        const bool linked = line.startsWith(QStringLiteral("ALREADY"));
        status->setText(line, Theme::mono(9, QFont::Bold), linked ? Theme::accent : withAlpha(Theme::dim, 0.8));
    };
    refresh();
    QWidget *page = pageWith({new AndroidIcon, kicker(heading(2)),
                              display(QStringLiteral("Any Android phone\nis a camera "), QStringLiteral("now"),
                                      QStringLiteral("."), 46, Theme::text),
                              lede(QStringLiteral("Plug in an old phone anywhere in the house. Kestrel finds it over "
                                                  "wireless ADB, installs Prism — our tiny ad-free camera app — and links "
                                                  "its stream. No accounts, no cloud, no taps.")),
                              status},
                             QStringLiteral("phone"));
    // The line depends only on the list of feeds, so a change of camera permission needs no
    // refresh here.
    if (m_manager)
        connect(m_manager, &DeviceManager::feedsChanged, page, refresh);
    return page;
}

QWidget *OnboardingView::intelligencePage()
{
    m_keyField = new QLineEdit;
    m_keyField->setObjectName(QStringLiteral("keyField"));
    m_keyField->setPlaceholderText(QStringLiteral("sk-or-… (optional — skip to stay fully local)"));
    m_keyField->setFont(Theme::mono(11));
    m_keyField->setFrame(false);
    // The line colour is written as #AARRGGBB, since plain name() would drop its alpha.
    m_keyField->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                                             "padding: 8px 10px; selection-background-color: %4; }")
                                  .arg(Theme::inset.name(), Theme::text.name(), Theme::line.name(QColor::HexArgb),
                                       Theme::accent.name()));
    QPalette pal = m_keyField->palette();
    // The style sheet gives no colour for the placeholder, so it is set through the palette.
    pal.setColor(QPalette::PlaceholderText, Theme::dim);
    m_keyField->setPalette(pal);
    m_keyField->setMinimumWidth(380);
    m_keyField->setMaximumWidth(560);

    m_enable = new FlatButton(QStringLiteral("ENABLE AI"), FlatButton::solid(Theme::accent, Theme::mono(10, QFont::Bold)));
    m_enable->setObjectName(QStringLiteral("enableAI"));
    // textChanged is emitted only on a change, so the empty field at the start needs this line.
    m_enable->setEnabled(false);
    connect(m_enable, &QAbstractButton::clicked, this, &OnboardingView::saveKey);
    connect(m_keyField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_enable)
            m_enable->setEnabled(!text.isEmpty());
    });

    m_keyRow = row({m_keyField, m_enable}, 8);
    m_keyRow->setObjectName(QStringLiteral("keyRow"));
    m_keyRow->setMaximumWidth(560);
    m_keyConfirm = statusLine(QStringLiteral("AI NARRATOR ONLINE — FRAMES GO TO OPENROUTER ONLY WHILE THE KEY FILE EXISTS."),
                              Theme::accent);
    m_keyConfirm->setObjectName(QStringLiteral("keyConfirm"));
    m_keyFailure = statusLine(QStringLiteral("KEY NOT SAVED — ~/.config/kestrel/openrouter.key COULD NOT BE WRITTEN."),
                              Theme::red);
    m_keyFailure->setObjectName(QStringLiteral("keyFailure"));
    auto *keyArea = new QWidget;
    auto *keyLayout = new QVBoxLayout(keyArea);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(8);
    keyLayout->addWidget(m_keyRow, 0, Qt::AlignLeft);
    keyLayout->addWidget(m_keyFailure, 0, Qt::AlignLeft);
    keyLayout->addWidget(m_keyConfirm, 0, Qt::AlignLeft);

    auto *english = new LanguageCard(QStringLiteral("ENGLISH"), QStringLiteral("Movement started on the kitchen camera."));
    auto *hindi = new LanguageCard(QStringLiteral("हिंदी"), QStringLiteral("kitchen camera pe movement shuru hui."));
    m_cards[0] = english;
    m_cards[1] = hindi;
    // The index is also the enum value: card 0 stands for Narration(0) and card 1 for
    // Narration(1), so the order of m_cards must follow the enum.
    for (int i = 0; i < 2; ++i) {
        const auto value = DeviceManager::Narration(i);
        m_cards[i]->setObjectName(i == 0 ? QStringLiteral("english") : QStringLiteral("hindi"));
        m_cards[i]->setChecked(m_manager && m_manager->narration() == value);
        // A card stays chosen until the other is: clicking the chosen one
        // must not clear it.
        connect(m_cards[i], &QAbstractButton::clicked, this, [this, value] {
            if (m_manager)
                m_manager->setNarration(value);
            // The click has already toggled the card, so both are set again from what the manager
            // reports. With Hindi chosen, a click on Hindi unchecks it, and the loop checks it
            // again. Without a manager both end up unchecked.
            for (int j = 0; j < 2; ++j)
                if (m_cards[j])
                    m_cards[j]->setChecked(m_manager && m_manager->narration() == DeviceManager::Narration(j));
        });
    }

    QWidget *page = pageWith({kicker(heading(3)),
                              display(QStringLiteral("It can "), QStringLiteral("narrate"), QStringLiteral("\nwhat it sees."),
                                      46, Theme::text),
                              lede(QStringLiteral("On-device vision marks people, animals and objects — always free, "
                                                  "always local. Add an OpenRouter key and a multimodal AI narrates every "
                                                  "scene in plain language, English or Hindi.")),
                              keyArea, spaced(row({english, hindi}, 10), 4)},
                             QStringLiteral("intelligence"));
    // Either the entry row or the confirmation shows, not both; the failure line starts hidden, as
    // this page has not tried to save a key yet.
    const bool rowShown = keyRowShown();
    m_keyRow->setVisible(rowShown);
    m_keyConfirm->setVisible(!rowShown);
    m_keyFailure->setVisible(false);
    return page;
}

QWidget *OnboardingView::readyPage()
{
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("shortcuts"));
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(8);
    // The rows come straight from shortcuts(), in its order; a new pair there appears here without
    // further change.
    for (const auto &[key, label] : shortcuts())
        layout->addWidget(shortcutRow(key, label), 0, Qt::AlignLeft);
    return pageWith({kicker(heading(4)),
                     display(QStringLiteral("Auto-save "), QStringLiteral("armed"), QStringLiteral("."), 56, Theme::accent),
                     lede(QStringLiteral("Motion, presence, and loud sounds auto-capture stills and 12-second clips with "
                                         "a forensic log — only the unusual moments, pruned automatically.")),
                     list},
                    QStringLiteral("ready"));
}
