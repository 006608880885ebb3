/*
 * Builds the sheet for linking a network camera, either by a typed address or by picking a host
 * that a search found, and passes both to the device manager. The constructor creates the widgets
 * once; after that the manager's signals drive refreshDiscovery, and edits to the address drive
 * refreshAdd. relayout sizes and places the card by hand, on a resize, after each discovery
 * refresh and when the refusal text comes or goes. Closing goes through the manager's flag for the
 * sheet. The Wi-Fi name is looked up on a pool thread and posted back to the UI thread.
 */
#include "ui/screens/AddCameraSheet.h"
#include "core/DeviceManager.h"
#include "ui/kit/FlatButton.h"
#include "ui/kit/ScrollBars.h"
#include "ui/kit/Theme.h"
#include "ui/shell/KeyRouter.h"
#include "ui/shell/RootView.h"
#include "ui/wall/DeviceName.h"
#include "ui/screens/AddCameraSheetModel.h"
#include "ui/screens/ScanSpinner.h"
#include "ui/wall/WallPaint.h"
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// Writes the alpha too, which QColor::name() leaves out by default: half-transparent black becomes
// rgba(0,0,0,0.500).
QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

// Plain text keeps markup characters literal, such as the angle brackets in the fallback help or
// in the details of a found host. The label has no parent yet; the layout it is added to provides
// one.
QLabel *text(const QString &s, const QFont &font, const QColor &colour, bool wraps = true)
{
    auto *l = new QLabel(s);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setWordWrap(wraps);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(colour)));
    return l;
}

FlatButton::Look look(const QFont &font, const QColor &content, const QColor &fill, const QColor &outline, qreal padX,
                      qreal padY)
{
    FlatButton::Look l = FlatButton::plain(content, font);
    l.fill = fill;
    l.stroke = outline;
    l.padding = QMarginsF(padX, padY, padX, padY);
    return l;
}

QLineEdit *field(const QString &placeholder)
{
    auto *f = new QLineEdit;
    f->setPlaceholderText(placeholder);
    f->setFont(Theme::mono(12));
    f->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; padding: 7px; "
                                    "selection-background-color: %4; }")
                         .arg(css(Theme::text), css(Theme::inset), css(Theme::line),
                              css(WallPaint::at(Theme::accent, 0.4))));
    // The placeholder takes its colour from this palette role; the style sheet colours only the
    // typed text.
    QPalette pal = f->palette();
    pal.setColor(QPalette::PlaceholderText, Theme::dim);
    f->setPalette(pal);
    return f;
}
} // namespace

AddCameraSheet::AddCameraSheet(DeviceManager *manager, const Links &links, QWidget *parent)
    : QWidget(parent), manager(manager), links(links)
{
    setObjectName(QStringLiteral("addCameraSheet"));
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("addCameraCard"));
    // Makes Qt paint the style sheet's background and border on a bare QWidget. The selector by
    // object name keeps that border off the widgets inside the card.
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setStyleSheet(QStringLiteral("#addCameraCard { background: %1; border: 1px solid %2; }")
                              .arg(css(Theme::bg), css(Theme::line)));
    m_scroll = new QScrollArea(m_card);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    ScrollBars::slim(m_scroll);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("addCameraBody"));
    m_body->setStyleSheet(QStringLiteral("#addCameraBody { background: %1; }").arg(css(Theme::bg)));
    m_scroll->setWidget(m_body);
    m_scroll->viewport()->setStyleSheet(QStringLiteral("background: %1;").arg(css(Theme::bg)));

    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);

    column->addWidget(text(QStringLiteral("ADD NETWORK CAMERA"), Theme::tracked(Theme::mono(13, QFont::Bold), 2),
                           Theme::accent, false));

    // Pair code for the companion app.
    auto *pair = new QFrame;
    pair->setObjectName(QStringLiteral("pairBlock"));
    pair->setStyleSheet(QStringLiteral("#pairBlock { background: %1; border: 1px solid %2; }")
                            .arg(css(Theme::inset), css(WallPaint::at(Theme::accent, 0.5))));
    auto *pairColumn = new QVBoxLayout(pair);
    pairColumn->setContentsMargins(10, 10, 10, 10);
    pairColumn->setSpacing(6);
    auto *codeRow = new QHBoxLayout;
    codeRow->setSpacing(10);
    codeRow->addWidget(text(QStringLiteral("PAIR CODE"), Theme::mono(9, QFont::Bold), Theme::dim, false));
    std::optional<QString> code = links.pairCode ? links.pairCode() : std::nullopt;
    // A missing function, no value and an empty string all end up as no code here, so the tests
    // below need only ask whether code holds a value.
    if (code && code->isEmpty())
        code.reset();
    // Without a code the chip says so in words: a row of dashes read as a code to type.
    m_code = text(AddCameraSheetModel::pairChip(code),
                  code ? Theme::tracked(Theme::mono(18, QFont::Bold), 4) : Theme::tracked(Theme::mono(11, QFont::Bold), 1.5),
                  code ? QColor(Qt::black) : Theme::amber, false);
    m_code->setObjectName(QStringLiteral("pairCode"));
    // This replaces the style sheet that text() has set, so the text colour has to be given again.
    m_code->setStyleSheet(code ? QStringLiteral("color: black; background: %1; padding: 4px 10px;").arg(css(Theme::accent))
                               : QStringLiteral("color: %1; background: %2; border: 1px solid %3; padding: 4px 10px;")
                                     .arg(css(Theme::amber), css(WallPaint::at(Theme::amber, 0.1)),
                                          css(WallPaint::at(Theme::amber, 0.5))));
    // The mouse can select a real code for copying, but not the words that stand in for one.
    m_code->setTextInteractionFlags(code ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    if (!code)
        m_code->setToolTip(QStringLiteral("Pairing through the companion app is not available on this computer yet"));
    codeRow->addWidget(m_code);
    codeRow->addStretch(1);
    pairColumn->addLayout(codeRow);
    QLabel *steps = text(AddCameraSheetModel::pairSteps(code.has_value()), Theme::mono(9), Theme::text);
    steps->setObjectName(QStringLiteral("pairSteps"));
    pairColumn->addWidget(steps);
    // Starts with the wording for an unknown network; askWifiName replaces it when the lookup
    // returns.
    m_hint = text(AddCameraSheetModel::wifiHint(std::nullopt), Theme::mono(9, QFont::Bold), Theme::amber);
    m_hint->setObjectName(QStringLiteral("wifiHint"));
    pairColumn->addWidget(m_hint);
    column->addWidget(pair);

    // Returns the box so that the caller can add to it: the refusal goes straight under the
    // address field this way.
    const auto captioned = [&](const QString &caption, QLineEdit *f) {
        auto *box = new QVBoxLayout;
        box->setSpacing(4);
        box->addWidget(text(caption, Theme::mono(9), Theme::dim, false));
        box->addWidget(f);
        column->addLayout(box);
        return box;
    };
    m_label = field(QStringLiteral("ANDROID PHONE"));
    m_label->setObjectName(QStringLiteral("labelField"));
    captioned(QStringLiteral("LABEL"), m_label);
    m_url = field(QStringLiteral("http://phone-ip:8080/video"));
    m_url->setObjectName(QStringLiteral("urlField"));
    QVBoxLayout *urlBox = captioned(QStringLiteral("MJPEG STREAM URL"), m_url);
    m_refusal = text(QString(), Theme::mono(9, QFont::Bold), Theme::red);
    m_refusal->setObjectName(QStringLiteral("refusal"));
    // A hidden widget takes no room in its layout, so the form closes up until add() shows a
    // reason.
    m_refusal->hide();
    urlBox->addWidget(m_refusal);

    column->addWidget(text(QStringLiteral("MANUAL FALLBACKS: ANDROID OVER WIRELESS ADB AUTO-LINKS WITH NO\n"
                                          "STEP AT ALL, OR ENTER ANY MJPEG URL (http://<PHONE-IP>:8080/video)\n"
                                          "DIRECTLY."),
                           Theme::mono(9), Theme::dim));

    // Host search.
    auto *discovery = new QVBoxLayout;
    discovery->setSpacing(6);
    auto *discoverRow = new QHBoxLayout;
    // Created without a caption; refreshDiscovery, called at the end of the constructor, sets the
    // text and the enabled state.
    m_discover = new FlatButton(QString(), look(Theme::mono(10, QFont::Bold), Theme::accent, Qt::transparent,
                                                WallPaint::at(Theme::accent, 0.6), 10, 8));
    m_discover->setObjectName(QStringLiteral("discover"));
    auto *spinner = new ScanSpinner;
    m_spinner = spinner;
    discoverRow->addWidget(m_discover);
    discoverRow->addWidget(m_spinner);
    discoverRow->addStretch(1);
    discovery->addLayout(discoverRow);
    m_status = text(QString(), Theme::mono(9, QFont::Bold), Theme::dim);
    m_status->setObjectName(QStringLiteral("discoveryStatus"));
    m_status->setContentsMargins(0, 2, 0, 0);
    discovery->addWidget(m_status);
    // Stays empty here; refreshDiscovery fills it with one row per host.
    m_hosts = new QVBoxLayout;
    m_hosts->setSpacing(6);
    discovery->addLayout(m_hosts);
    column->addLayout(discovery);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new FlatButton(QStringLiteral("CANCEL"),
                              look(Theme::mono(11, QFont::Bold), Theme::dim, Qt::transparent, Qt::transparent, 8, 8));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Enabled on the accent; disabled (no readable address) on the rule colour.
    FlatButton::Look addLook = look(Theme::mono(11, QFont::Bold), Qt::black, Theme::accent, Qt::transparent, 16, 8);
    addLook.disabledText = Qt::black;
    addLook.disabledFill = Theme::line;
    m_add = new FlatButton(QStringLiteral("CLOUD LINK"), addLook);
    m_add->setObjectName(QStringLiteral("add"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_add);
    column->addLayout(buttons);
    column->addStretch(1);

    connect(m_cancel, &QAbstractButton::clicked, this, &AddCameraSheet::cancel);
    connect(m_add, &QAbstractButton::clicked, this, &AddCameraSheet::add);
    // Inside the constructor the plain name means the parameter, which this lambda does not
    // capture, so the member is read through this, at the time of the click.
    connect(m_discover, &QAbstractButton::clicked, this, [this] {
        if (this->manager)
            this->manager->discoverHosts();
    });
    // Return in either field is the sheet's default action.
    connect(m_url, &QLineEdit::returnPressed, this, &AddCameraSheet::add);
    connect(m_label, &QLineEdit::returnPressed, this, &AddCameraSheet::add);
    // A refusal applies to the address that was refused, so the first edit removes it. isHidden
    // looks at the label's own state, whereas isVisible would also be false while the sheet itself
    // is not shown.
    connect(m_url, &QLineEdit::textChanged, this, [this] {
        if (!m_refusal->isHidden()) {
            m_refusal->hide();
            relayout();
        }
        refreshAdd();
    });
    if (manager) {
        connect(manager, &DeviceManager::discoveringHostsChanged, this, &AddCameraSheet::refreshDiscovery);
        connect(manager, &DeviceManager::discoveryStatusChanged, this, &AddCameraSheet::refreshDiscovery);
        connect(manager, &DeviceManager::discoveredHostsChanged, this, &AddCameraSheet::refreshDiscovery);
    }
    // The signals report only later changes, so the initial state is set by calling both refreshes
    // once, after all the widgets they touch exist.
    refreshAdd();
    refreshDiscovery();
    askWifiName();
}

void AddCameraSheet::mount(RootView &root, const Links &links)
{
    // Registers a function that builds a sheet, not a sheet: each call gives empty fields and asks
    // for the pair code again. root is captured by reference and must outlive the stored function;
    // links is copied, so the caller's object need not.
    root.setSheet(RootView::Sheet::addCamera, [&root, links]() -> QWidget * {
        auto *sheet = new AddCameraSheet(root.manager(), links);
        KeyRouter &keys = root.keys();
        keys.bind(sheet, KeyLayer::sheet, Qt::Key_Return, [sheet] { sheet->add(); }, true);
        return sheet;
    });
}

void AddCameraSheet::askWifiName()
{
    // Without a lookup the hint keeps the wording it was created with.
    if (!links.wifiName)
        return;
    // The lookup may block on the network manager: never on the UI thread.
    const QPointer<AddCameraSheet> self(this);
    // Copied so that the job does not read a member of the sheet, which may be gone by the time a
    // pool thread runs it.
    const auto lookup = links.wifiName;
    QThreadPool::globalInstance()->start([self, lookup] {
        const std::optional<QString> name = lookup();
        // The context object is the application, not the sheet, so the call is queued to the UI
        // thread whether or not the sheet still exists. self is tested there, on the thread that
        // also destroys widgets, so the sheet cannot vanish between the test and the use.
        QMetaObject::invokeMethod(
            qApp,
            [self, name] {
                if (self)
                    self->m_hint->setText(AddCameraSheetModel::wifiHint(name));
            },
            Qt::QueuedConnection);
    });
}

void AddCameraSheet::refreshAdd()
{
    const bool valid = AddCameraSheetModel::urlIsValid(m_url->text());
    m_add->setEnabled(valid);
    m_add->setToolTip(AddCameraSheetModel::addTooltip(valid));
}

void AddCameraSheet::refreshDiscovery()
{
    if (!manager)
        return;
    // While a search runs the button is disabled, so a second one cannot be started from here.
    const bool running = manager->discoveringHosts();
    m_discover->setText(AddCameraSheetModel::discoverText(running));
    m_discover->setEnabled(!running);
    m_spinner->setVisible(running);
    const AddCameraSheetModel::Status status = AddCameraSheetModel::status(*manager);
    m_status->setVisible(status.visible);
    if (status.visible) {
        m_status->setText(status.text);
        m_status->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(status.colour)));
    }

    // The rows are rebuilt from nothing each time. takeAt only hands over the layout item, which
    // does not own its widget, so both have to be deleted.
    while (QLayoutItem *item = m_hosts->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const DiscoveredHost &host : manager->discoveredHosts()) {
        auto *row = new QFrame;
        row->setObjectName(QStringLiteral("hostRow"));
        row->setStyleSheet(QStringLiteral("#hostRow { background: %1; border: 1px solid %2; }")
                               .arg(css(Theme::inset), css(WallPaint::at(Theme::line, 0.6))));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(8, 8, 8, 8);
        line->setSpacing(8);
        auto *dot = new QLabel;
        dot->setFixedSize(6, 6);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                               .arg(css(host.reachable ? Theme::accent : Theme::amber)));
        line->addWidget(dot);
        auto *names = new QVBoxLayout;
        names->setSpacing(1);
        names->addWidget(new DeviceName(host.label, Theme::mono(10, QFont::Bold), Theme::text, 10));
        QLabel *detail = text(AddCameraSheetModel::hostDetail(host), Theme::mono(8), Theme::dim, false);
        // A label that does not wrap asks for its full text width. With the size hint ignored and
        // a minimum of 1, a long detail is cut off instead of pushing the CONNECT button out of
        // the card.
        detail->setMinimumWidth(1);
        detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        names->addWidget(detail);
        line->addLayout(names, 1);
        auto *connectButton = new FlatButton(QStringLiteral("CONNECT"),
                                             look(Theme::mono(9, QFont::Bold), Qt::black,
                                                  host.reachable ? Theme::accent : Theme::amber, Qt::transparent, 10, 5));
        connectButton->setObjectName(QStringLiteral("connect"));
        connectButton->setToolTip(AddCameraSheetModel::connectTooltip(host.reachable));
        // The host is captured by value because the loop's reference is gone by the time of the
        // click.
        connect(connectButton, &QAbstractButton::clicked, this, [this, host] { connectHost(host); });
        line->addWidget(connectButton);
        m_hosts->addWidget(row);
    }
    // The number of rows and the status line both change the content's height.
    relayout();
}

QList<FlatButton *> AddCameraSheet::connectButtons() const
{
    // Finds the buttons by the object name given in refreshDiscovery, at any depth below the body;
    // the two names must stay the same.
    return m_body->findChildren<FlatButton *>(QStringLiteral("connect"));
}

void AddCameraSheet::add()
{
    // The address is tested again because Return calls this directly, without regard to whether
    // the button is enabled.
    if (!manager || !AddCameraSheetModel::urlIsValid(m_url->text()))
        return;
    QString refusal;
    // Both texts go as typed; the controller trims and names.
    if (manager->addNetworkFeed(m_label->text(), m_url->text(), true, &refusal)) {
        // Success closes the sheet in the same way as the CANCEL button does.
        cancel();
        return;
    }
    // Refused: the sheet stays open with what was typed and why.
    m_refusal->setText(QStringLiteral("NOT LINKED — ") + refusal.toUpper());
    m_refusal->show();
    relayout();
}

// Only clears the manager's flag; the sheet neither hides nor deletes itself here.
void AddCameraSheet::cancel()
{
    if (manager)
        manager->setShowAddFeed(false);
}

// Unlike add(), this does not close the sheet, so several hosts can be linked one after another.
void AddCameraSheet::connectHost(const DiscoveredHost &host)
{
    if (!manager)
        return;
    // An unreachable stream is linked too and keeps retrying by itself.
    manager->addNetworkFeed(host.label, host.url, true);
    // Works on a copy of the list and hands it back. Hosts are matched by address, so entries that
    // share the address go together, whatever their labels. The rows are not touched here;
    // refreshDiscovery rebuilds them when discoveredHostsChanged arrives.
    QList<DiscoveredHost> rest = manager->discoveredHosts();
    rest.removeIf([&](const DiscoveredHost &h) { return h.url == host.url; });
    manager->setDiscoveredHosts(rest);
}

void AddCameraSheet::relayout()
{
    const int width = int(AddCameraSheetModel::width);
    // Wrapped labels grow taller as the width shrinks, so the height has to be asked for at a
    // given width; the plain size hint serves only a layout without such labels.
    const auto contentHeight = [this](int w) {
        QLayout *l = m_body->layout();
        return l->hasHeightForWidth() ? l->heightForWidth(w) : l->sizeHint().height();
    };
    // Taller than the window: the card stops at the margins and scrolls.
    const int room = std::max(120, this->height() - 2 * margin);
    // Decided at full width first. With 640 px of content and room for 600 the card scrolls; with
    // 560 it does not. The bar is then forced on or off, so its width is known before the body is
    // measured again.
    const bool scrolls = contentHeight(width) > room;
    m_scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // The bar takes its width from the body, which can wrap texts onto more lines; that is why the
    // height is measured again at bodyWidth below.
    const int bodyWidth = scrolls ? width - m_scroll->verticalScrollBar()->sizeHint().width() : width;
    m_body->setFixedWidth(bodyWidth);
    // The body never squeezes its wrapped texts to fit: the card scrolls instead.
    m_body->setMinimumHeight(contentHeight(bodyWidth));
    const int height = std::min(contentHeight(bodyWidth), room);
    // A 500 px card in a 700 px sheet gets its top at (700 - 500) / 2 = 100, or at the margin if
    // that is larger.
    m_card->setGeometry((this->width() - width) / 2, std::max(margin, (this->height() - height) / 2), width, height);
    m_scroll->setGeometry(0, 0, width, height);
}

// The constructor runs before the sheet has its final size, so the card gets its proper place only
// here. Without a manager this is also the first layout, as refreshDiscovery returns early.
void AddCameraSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void AddCameraSheet::paintEvent(QPaintEvent *)
{
    // The root dims what is behind; the sheet itself is only its card.
}
