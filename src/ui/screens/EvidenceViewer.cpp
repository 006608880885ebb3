/*
 * Builds what the viewers share: a column of header, picture area and file name over a nearly
 * black backdrop. A derived class adds its chips and texts from the left, then passes its picture
 * area to setStage(). Buttons, keys and clicks on the backdrop lead to the same few methods, of
 * which remove() is left to the derived class. The device manager is held by a guarded pointer, so
 * close() and reveal() do nothing once it is gone.
 */
#include "ui/screens/EvidenceViewer.h"
#include "core/DeviceManager.h"
#include "platform/FileReveal.h"
#include "platform/Platform.h"
#include "ui/kit/FlatButton.h"
#include "ui/kit/Theme.h"
#include "ui/shell/KeyRouter.h"
#include "ui/shell/RootView.h"
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Keeps a text such as a file name from being read as rich text when it contains markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

FlatButton *button(const QString &text, const QColor &ink, const QColor &fill, const QColor &stroke, QWidget *parent)
{
    FlatButton::Look look = FlatButton::plain(ink, Theme::mono(9, QFont::Bold));
    look.fill = fill;
    look.stroke = stroke;
    look.padding = QMarginsF(8, 5, 8, 5);
    return new FlatButton(text, look, parent);
}

} // namespace

EvidenceViewer::EvidenceViewer(DeviceManager *manager, const QString &url, QWidget *parent)
    : QWidget(parent), m_manager(manager), m_url(url)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(28, 28, 28, 28);
    m_column->setSpacing(12);
    m_header = new QHBoxLayout;
    m_header->setSpacing(10);
    // Chips go in before this stretch and the buttons after it, which pushes the two groups apart.
    m_header->addStretch(1);
    m_delete = button(QStringLiteral("DELETE [⌫]"), Qt::white, Theme::red, Qt::transparent, this);
    m_delete->setObjectName(QStringLiteral("viewerDelete"));
    m_reveal = button(QStringLiteral("REVEAL IN FILES"), Theme::dim, Qt::transparent, Theme::line, this);
    m_reveal->setObjectName(QStringLiteral("viewerReveal"));
    m_close = button(QStringLiteral("CLOSE [ESC]"), Qt::black, Theme::accent, Qt::transparent, this);
    m_close->setObjectName(QStringLiteral("viewerClose"));
    m_header->addWidget(m_delete);
    m_header->addWidget(m_reveal);
    m_header->addWidget(m_close);
    m_column->addLayout(m_header);
    // Holds index 1 of the column, which setStage() relies on.
    m_column->addStretch(1);
    m_file = textLabel(QFileInfo(url).fileName(), Theme::mono(9), Theme::dim, this);
    m_file->setObjectName(QStringLiteral("viewerFile"));
    m_column->addWidget(m_file, 0, Qt::AlignHCenter);
    connect(m_delete, &QAbstractButton::clicked, this, [this] { remove(); });
    connect(m_reveal, &QAbstractButton::clicked, this, &EvidenceViewer::reveal);
    connect(m_close, &QAbstractButton::clicked, this, &EvidenceViewer::close);
}

QString EvidenceViewer::stamp(const QDateTime &date)
{
    return QLocale().toString(date.toLocalTime(), QStringLiteral("HH:mm:ss · ddd dd MMM")).toUpper();
}

QString EvidenceViewer::fileName() const
{
    return m_file->text();
}

void EvidenceViewer::addChip(const QString &text, const QColor &fill, const QColor &ink)
{
    QLabel *l = textLabel(text, Theme::mono(10, QFont::Bold), ink, this);
    l->setContentsMargins(6, 3, 6, 3);
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, fill);
    l->setPalette(pal);
    // m_chipCount is the next free place before the stretch: two chips take 0 and 1, and a text
    // added after them takes 2.
    m_header->insertWidget(m_chipCount++, l);
}

void EvidenceViewer::addText(const QString &text)
{
    m_header->insertWidget(m_chipCount++, textLabel(text, Theme::mono(10), Theme::dim, this));
}

void EvidenceViewer::setStage(QWidget *stage)
{
    // Replaces the stretch between header and file name.
    delete m_column->takeAt(1);
    // To be called once: at a second call index 1 would hold the first stage, whose layout item
    // would go while the widget itself stayed.
    m_column->insertWidget(1, stage, 1);
}

void EvidenceViewer::bindKeys(RootView &root)
{
    KeyRouter &keys = root.keys();
    keys.bind(this, KeyLayer::viewer, Qt::Key_Escape, [this] { close(); }, true);
    keys.bind(this, KeyLayer::viewer, Qt::Key_Backspace, [this] { remove(); });
    keys.bind(this, KeyLayer::viewer, Qt::Key_Delete, [this] { remove(); });
}

void EvidenceViewer::reveal()
{
    // Always the saved file, never a private copy made for showing it.
    if (m_manager && m_manager->services().fileReveal)
        m_manager->services().fileReveal->showItem(m_url);
}

void EvidenceViewer::close()
{
    if (m_manager)
        m_manager->closeViewer();
}

void EvidenceViewer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // 0.93 * 255 is cut to an alpha of 237, which lets a little of what lies beneath show through.
    p.fillRect(rect(), QColor(0, 0, 0, int(0.93 * 255)));
}

void EvidenceViewer::mouseReleaseEvent(QMouseEvent *event)
{
    // Children take their own clicks; what reaches here is the backdrop.
    if (event->button() == Qt::LeftButton)
        close();
}
