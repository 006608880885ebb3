/*
 * Shows one saved clip with a picture area, a play button, a seek bar and a clock. The constructor
 * builds the controls and hands the file to a pool thread, which decrypts a sealed clip; the
 * result returns to the main thread in prepared(), which opens the player and switches the state.
 * From then on the player's signals drive syncControls() and the repainting, while clicks and
 * slider moves go back to the player. leave() stops the player and discards the temporary copy,
 * and may run more than once.
 */
#include "ui/screens/ClipViewer.h"
#include "core/DeviceManager.h"
#include "ops/Vault.h"
#include "ui/kit/FlatButton.h"
#include "ui/kit/Format.h"
#include "ui/kit/RecordColors.h"
#include "ui/kit/Theme.h"
#include "ui/screens/ClipPlayer.h"
#include "ui/screens/SnapshotViewer.h"
#include "ui/shell/RootView.h"
#include "ui/wall/TileDecorations.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QThreadPool>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Paints the player's newest picture fitted into the area.
class Screen final : public QWidget
{
public:
    Screen(ClipPlayer *player, const ClipViewer *viewer, QWidget *parent)
        : QWidget(parent), player(player), viewer(viewer)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(player, &ClipPlayer::frameChanged, this, qOverload<>(&QWidget::update));
    }
    QRectF pictureRect() const
    {
        // Until the first picture arrives, the size from the file's header stands in, so the black
        // area and the click target already have a shape.
        const QSize s = player->frame().isNull() ? player->videoSize() : player->frame().size();
        return SnapshotViewer::fitted(s, rect());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (viewer->state() == ClipViewer::State::decrypting) {
            p.setFont(Theme::mono(10, QFont::Bold));
            p.setPen(Theme::dim);
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("DECRYPTING…"));
            return;
        }
        if (viewer->state() != ClipViewer::State::playing)
            return;
        const QRectF r = pictureRect();
        const QImage frame = player->frame();
        if (!frame.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(r, frame);
        } else {
            p.fillRect(r, Qt::black);
        }
        QColor c = Theme::accent;
        c.setAlphaF(0.7);
        p.setRenderHint(QPainter::Antialiasing);
        TileDecorations::paintBrackets(p, r, c, 1.5);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (viewer->state() == ClipViewer::State::playing && pictureRect().contains(e->position())) {
            // A click on the picture plays or pauses, as in any player.
            player->isPlaying() ? player->pause() : player->play();
            e->accept();
        } else {
            // An ignored click travels up to the parent widgets, and EvidenceViewer closes the
            // viewer on it; a click on the picture must therefore be accepted.
            e->ignore();
        }
    }

private:
    ClipPlayer *player;
    const ClipViewer *viewer;
};

// QSlider holds whole numbers, so the bar counts thousandths of the clip: in a 12 second clip,
// step 250 is 12 * 250 / 1000 = 3 seconds, and syncControls() turns 3 seconds back into 250.
constexpr int seekSteps = 1000;

} // namespace

ClipViewer::ClipViewer(const Clip &clip, DeviceManager *manager, QWidget *parent)
    : EvidenceViewer(manager, clip.url, parent), m_clip(clip), m_player(new ClipPlayer(this))
{
    setObjectName(QStringLiteral("clipViewer"));
    addChip(clip.code, Theme::accent);
    addChip(triggerText(clip), RecordColors::triggerColor(clip));
    addText(stamp(clip.date));

    auto *stage = new QWidget(this);
    auto *column = new QVBoxLayout(stage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_screen = new Screen(m_player, this, stage);
    m_screen->setObjectName(QStringLiteral("clipScreen"));
    column->addWidget(m_screen, 1);

    m_controls = new QWidget(stage);
    auto *row = new QHBoxLayout(m_controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    FlatButton::Look look = FlatButton::plain(Theme::accent, Theme::mono(9, QFont::Bold));
    look.stroke = Theme::line;
    look.padding = QMarginsF(8, 4, 8, 4);
    look.symbol = QStringLiteral("pause.fill");
    look.symbolSize = 12;
    look.minWidth = 74;
    m_play = new FlatButton(QStringLiteral("PAUSE"), look, m_controls);
    m_play->setObjectName(QStringLiteral("clipPlay"));
    m_seek = new QSlider(Qt::Horizontal, m_controls);
    m_seek->setObjectName(QStringLiteral("clipSeek"));
    m_seek->setRange(0, seekSteps);
    m_seek->setFocusPolicy(Qt::NoFocus);
    m_seek->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 3px; background: rgba(115,255,65,40); }"
        "QSlider::sub-page:horizontal { background: rgb(115,255,65); }"
        "QSlider::handle:horizontal { width: 9px; margin: -4px 0; background: rgb(115,255,65); }"));
    m_time = new QLabel(m_controls);
    m_time->setObjectName(QStringLiteral("clipTime"));
    m_time->setTextFormat(Qt::PlainText);
    m_time->setFont(Theme::mono(9));
    QPalette pal = m_time->palette();
    pal.setColor(QPalette::WindowText, Theme::dim);
    m_time->setPalette(pal);
    row->addWidget(m_play);
    row->addWidget(m_seek, 1);
    row->addWidget(m_time);
    column->addWidget(m_controls);
    setStage(stage);

    connect(m_play, &QAbstractButton::clicked, this, [this] {
        m_player->isPlaying() ? m_player->pause() : m_player->play();
    });
    // The value also changes when the groove is clicked, which the next handler covers; the test
    // for a held handle keeps this one to drags.
    connect(m_seek, &QSlider::valueChanged, this, [this](int v) {
        if (m_seek->isSliderDown())
            m_player->seek(m_player->duration() * v / seekSteps);
    });
    // sliderPosition() already holds the new place when this signal comes, whereas value() is
    // still the old one. Moves by dragging are left to the handler above.
    connect(m_seek, &QSlider::actionTriggered, this, [this](int action) {
        // Clicks on the groove page through the clip.
        if (action != QAbstractSlider::SliderMove)
            m_player->seek(m_player->duration() * m_seek->sliderPosition() / seekSteps);
    });
    connect(m_player, &ClipPlayer::frameChanged, this, &ClipViewer::syncControls);
    connect(m_player, &ClipPlayer::playingChanged, this, &ClipViewer::syncControls);

    // The four bytes that tell a sealed file are read here, so the viewer
    // says DECRYPTING… from its first picture; the decryption itself runs on
    // a worker.
    const QString url = clip.url;
    const bool sealed = Vault::isSealed(url);
    setState(sealed ? State::decrypting : State::preparing);
    // The worker may outlast the viewer, so it holds a guarded pointer that is looked at only back
    // on the main thread.
    QPointer<ClipViewer> self(this);
    QThreadPool::globalInstance()->start([self, url, sealed] {
        std::optional<QString> path = sealed ? Vault::decryptToTemp(url) : std::optional<QString>(url);
        // The application object is the receiver, not the viewer: a call queued to a deleted
        // viewer would be dropped, and the decrypted copy would stay on disk.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, path, sealed] {
                if (!self) {
                    // The viewer left while the copy was being made.
                    if (sealed && path)
                        Vault::discardTemp(*path);
                    return;
                }
                self->prepared(path, sealed);
            },
            Qt::QueuedConnection);
    });
    syncControls();
}

// Covers a viewer that is deleted without the overlay's leaving signal; after an earlier leave()
// there is nothing left to do.
ClipViewer::~ClipViewer()
{
    leave();
}

void ClipViewer::mount(RootView &root)
{
    root.setClipViewer([&root](const Clip &clip) -> QWidget * {
        auto *v = new ClipViewer(clip, root.manager());
        v->bindKeys(root);
        // The signal names the content that leaves, so each viewer reacts only to itself; with v
        // as the context, the connection ends when v is deleted.
        QObject::connect(root.layer(RootView::Layer::clipViewer), &OverlayLayer::leaving, v, [v](QWidget *content) {
            if (content == v)
                v->leave();
        });
        return v;
    });
}

QString ClipViewer::triggerText(const Clip &clip)
{
    const double d = clip.duration;
    // Casting NaN, an infinity or a number too large for the type is undefined, so those and
    // negative lengths count as 0. The cast cuts off the fraction: 12.9 becomes 12.
    const long long seconds = std::isfinite(d) && d >= 0 && d < 1e15 ? static_cast<long long>(d) : 0;
    return clip.trigger + QStringLiteral(" · ") + QString::number(seconds) + QLatin1Char('S');
}

void ClipViewer::prepared(std::optional<QString> path, bool sealed)
{
    // Only a decrypted copy is recorded, since leave() discards whatever m_tempPath names; for an
    // unsealed clip the path is the saved file itself.
    if (sealed && path)
        m_tempPath = path;
    if (m_left) {
        // The earlier leave() came before the copy was ready and found no path to discard; this
        // second call removes it.
        leave();
        return;
    }
    m_playPath = path;
    if (!path || !m_player->open(*path)) {
        // Nothing to play: the header and file name stay, the area is empty.
        setState(State::unavailable);
        return;
    }
    setState(State::playing);
}

void ClipViewer::leave()
{
    m_left = true;
    // The decode thread reads from the copy, so it is joined before the file goes.
    m_player->stop();
    if (m_tempPath) {
        Vault::discardTemp(*m_tempPath);
        m_tempPath.reset();
    }
}

void ClipViewer::remove()
{
    if (m_manager)
        m_manager->deleteClip(m_clip);
}

void ClipViewer::setState(State state)
{
    if (m_state == state && m_controls->isVisible() == (state == State::playing))
        return;
    m_state = state;
    m_controls->setVisible(state == State::playing);
    m_screen->update();
    emit stateChanged();
}

QString ClipViewer::timeText() const
{
    return m_time->text();
}

void ClipViewer::syncControls()
{
    const bool playing = m_player->isPlaying();
    FlatButton::Look look = m_play->look();
    look.symbol = playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    m_play->setLook(look);
    m_play->setText(playing ? QStringLiteral("PAUSE") : QStringLiteral("PLAY"));
    const double duration = m_player->duration();
    m_time->setText(Format::clock(m_player->position()) + QStringLiteral(" / ") + Format::clock(duration));
    // A handle being dragged stays where the user holds it, or each new picture would pull it back
    // to the playing position.
    if (!m_seek->isSliderDown()) {
        const QSignalBlocker block(m_seek);
        // An unknown length is reported as 0 and cannot be divided by; the bar then rests at the
        // start.
        m_seek->setValue(duration > 0 ? int(std::lround(seekSteps * std::clamp(m_player->position() / duration, 0.0, 1.0))) : 0);
    }
}
