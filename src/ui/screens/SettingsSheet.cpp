/*
 * Lays out the settings card in code and keeps its STORAGE figures in step with the device
 * manager. mount() hands the root view a factory that builds a sheet and binds its keys; closing
 * goes back through the manager, whose flag is cleared rather than the widget being hidden here.
 * The manager's change signals lead to refreshStorage(), which the constructor also calls once for
 * the first figures. The constructor needs a live manager, while the later methods check the
 * guarded pointer and do nothing once it is gone.
 */
#include "ui/screens/SettingsSheet.h"
#include <QFontMetrics>
#include "core/DeviceManager.h"
#include "ops/SoundKit.h"
#include "platform/FileReveal.h"
#include "platform/Places.h"
#include "platform/Platform.h"
#include "ui/kit/Theme.h"
#include "ui/screens/AnalystPanel.h"
#include "ui/screens/OpsPanel.h"
#include "ui/screens/SheetParts.h"
#include "ui/screens/SheetTexts.h"
#include "ui/shell/KeyRouter.h"
#include "ui/shell/OverlayLayer.h"
#include "ui/shell/RootView.h"
#include "ui/wall/SectionHeader.h"
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStandardPaths>

using namespace SheetParts;

namespace {

// The fixed card with its outline drawn over the content.
class Card final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::bg);
    }
};

// Lies over the card's whole content, so it lets mouse events through; without that the buttons
// beneath could not be clicked.
class Outline final : public QWidget
{
public:
    explicit Outline(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(at(Theme::accent, 0.5), 1));
        // A 1-wide pen is centred on its path, so the path is drawn in by half a pixel. On the
        // 460×640 card it runs from 0.5 to 459.5 and 639.5, which fills the outermost pixels
        // instead of losing half the line at the edge.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

} // namespace

SettingsSheet::SettingsSheet(DeviceManager *owner, QWidget *parent)
    : QWidget(parent), manager(owner)
{
    // The card belongs to no layout of the sheet; resizeEvent() places it by hand.
    m_card = new Card(this);
    m_card->setFixedSize(width, height);
    auto *col = new QVBoxLayout(m_card);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    QWidget *header = panel();
    auto *hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(14, 12, 14, 12);
    hrow->addWidget(label(QStringLiteral("SETTINGS"), Theme::tracked(Theme::mono(13, QFont::Bold), 3), Theme::accent));
    hrow->addStretch(1);
    m_close = new FlatButton(QStringLiteral("✕ CLOSE [ESC]"),
                             look(Theme::mono(9, QFont::Bold), Qt::black, Theme::accent, Qt::transparent, 8, 4));
    hrow->addWidget(m_close);
    col->addWidget(header);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: %1; border: none; }").arg(css(Theme::bg))
                          + scrollBarStyle());
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *content = new QWidget;
    // The name lets the style rule below match this one widget; a rule without a selector would
    // also reach the widgets inside it.
    content->setObjectName(QStringLiteral("settingsContent"));
    content->setStyleSheet(QStringLiteral("#settingsContent { background: %1; }").arg(css(Theme::bg)));
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    m_ops = new OpsPanel(owner->ops(), SoundKit::shared);
    stack->addWidget(m_ops);
    m_analyst = new AnalystPanel(owner->analyst(), owner);
    stack->addWidget(m_analyst);
    stack->addWidget(new SectionHeader(QStringLiteral("STORAGE")));
    QWidget *storage = panel();
    auto *scol = new QVBoxLayout(storage);
    scol->setContentsMargins(12, 12, 12, 12);
    scol->setSpacing(6);
    auto *r1 = new QHBoxLayout;
    r1->addWidget(label(QStringLiteral("SAVED FRAMES + CLIPS"), Theme::mono(9), Theme::dim));
    r1->addStretch(1);
    m_size = label(QString(), Theme::mono(9, QFont::Bold), Theme::accent);
    // Room for the widest size up front: the text arrives after the layout has settled.
    m_size->setMinimumWidth(QFontMetrics(Theme::mono(9, QFont::Bold)).horizontalAdvance(QStringLiteral("999.9 MB")));
    m_size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    r1->addWidget(m_size);
    scol->addLayout(r1);
    auto *r2 = new QHBoxLayout;
    m_counts = label(QString(), Theme::mono(8), Theme::dim);
    r2->addWidget(m_counts);
    r2->addStretch(1);
    m_open = new FlatButton(QStringLiteral("OPEN FOLDER"),
                            look(Theme::mono(8, QFont::Bold), Theme::dim, Qt::transparent, Theme::line, 6, 3));
    r2->addWidget(m_open);
    scol->addLayout(r2);
    stack->addWidget(storage);
    // Takes up spare height, so that the blocks stay together at the top instead of being spread
    // out.
    stack->addStretch(1);
    scroll->setWidget(content);
    col->addWidget(scroll, 1);
    // Not part of the column layout, so its geometry is set by hand; once is enough because the
    // card's size is fixed. It has to be raised above the header and the scroll area to stay
    // visible.
    auto *outline = new Outline(m_card);
    outline->setGeometry(0, 0, width, height);
    outline->raise();

    connect(m_close, &QAbstractButton::clicked, this, &SettingsSheet::close);
    connect(m_open, &QAbstractButton::clicked, this, &SettingsSheet::openFolder);
    // The braced list compiles only while the three signals have the same type; one with other
    // arguments needs its own connect.
    for (auto signal : {&DeviceManager::storageBytesChanged, &DeviceManager::clipCountChanged,
                        &DeviceManager::snapshotsChanged})
        connect(owner, signal, this, &SettingsSheet::refreshStorage);
    // The signals tell only of later changes, so the first figures are read here.
    refreshStorage();
}

void SettingsSheet::mount(RootView &root)
{
    // The factory keeps a reference to the root, so it must not run after the root is gone.
    root.setSheet(RootView::Sheet::settings, [&root]() -> QWidget * {
        auto *sheet = new SettingsSheet(root.manager());
        KeyRouter &keys = root.keys();
        // The sheet closed before may still be fading out with its keys.
        if (QWidget *previous = root.layer(RootView::Layer::sheet)->content())
            keys.unbind(previous);
        // The handlers hold the bare sheet pointer, so no binding may fire after its sheet is
        // deleted. The sheet passed first is also what unbind() goes by.
        keys.bind(sheet, KeyLayer::sheet, Qt::Key_Escape, [sheet] { sheet->close(); }, true);
        keys.bind(sheet, KeyLayer::sheet, Qt::Key_A, [sheet] { sheet->analyst()->analyse(); });
        keys.bind(sheet, KeyLayer::sheet, QKeyCombination(Qt::ControlModifier, Qt::Key_P), [sheet] { sheet->ops()->panic(); });
        return sheet;
    });
}

// Hides QWidget::close(), which is not virtual: a call through a QWidget pointer would close the
// widget itself and leave the manager's flag set.
void SettingsSheet::close()
{
    if (manager)
        manager->setShowSettings(false);
}

// Does nothing, and says nothing, when the manager is gone, the platform has no file reveal
// service or the folder does not exist.
void SettingsSheet::openFolder()
{
    if (!manager)
        return;
    const Platform &platform = manager->services();
    if (!platform.fileReveal)
        return;
    // Places::evidenceDir() would make the folder; this only looks.
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Qt may know no pictures location; then the usual folder under the home directory is tried.
    if (pictures.isEmpty())
        pictures = QDir::homePath() + QStringLiteral("/Pictures");
    const QString folder = pictures + QStringLiteral("/Kestrel");
    if (!QDir(folder).exists())
        return;
    platform.fileReveal->openFolder(folder);
}

QString SettingsSheet::sizeText() const
{
    return m_size->text();
}

QString SettingsSheet::countsText() const
{
    return m_counts->text();
}

// Reads all the figures afresh whichever signal came, so the size and the counts cannot drift
// apart.
void SettingsSheet::refreshStorage()
{
    if (!manager)
        return;
    m_size->setText(SheetTexts::byteSize(manager->storageBytes()));
    m_counts->setText(SheetTexts::storageCounts(manager->snapshots().size(), manager->clipCount()));
}

void SettingsSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The sheet's own constants hide QWidget's width() and height(), hence the qualified calls. In
    // a 1000×500 window the card goes to x = 270, and y would be -70 but is held at 0, so that the
    // header with the close button stays in sight.
    m_card->move((QWidget::width() - width) / 2, std::max(0, (QWidget::height() - height) / 2));
}
