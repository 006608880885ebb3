/*
 * Loads one picture at construction and draws it at the top left, keeping its proportions within
 * the space given. The layout asks heightForWidth() and sizeHint() for a matching size, and
 * pictureRect() fits the picture again if the widget ends up with less height. Painting keeps a
 * scaled copy between calls.
 */
#include "ui/shell/CameraLineupArt.h"
#include "ui/kit/Theme.h"
#include <QImageReader>
#include <QPainter>
#include <cmath>

namespace {
constexpr int widest = 620;
}

QString &CameraLineupArt::source()
{
    // Read once by each constructor, so a changed path affects only widgets made afterwards.
    static QString path = QStringLiteral(":/cameras-3d.png");
    return path;
}

CameraLineupArt::CameraLineupArt(QWidget *parent) : QWidget(parent)
{
    QImageReader reader(source());
    m_image = reader.read();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_image.isNull())
        setFixedSize(0, 0);
}

int CameraLineupArt::heightForWidth(int width) const
{
    if (m_image.isNull())
        return 0;
    const int w = std::min(width, widest);
    // A 1240 × 400 picture offered a width of 800 is held to 620 and gets a height of 200.
    return int(std::lround(double(w) * m_image.height() / m_image.width()));
}

QSize CameraLineupArt::sizeHint() const
{
    if (m_image.isNull())
        return QSize(0, 0);
    return QSize(widest, heightForWidth(widest));
}

QRectF CameraLineupArt::pictureRect() const
{
    const int w = std::min(width(), widest);
    const int h = std::min(height(), heightForWidth(w));
    // If height is short, the width shrinks with it: that picture in 620 × 150 becomes 465 × 150.
    // This divides by the picture's height, so callers must rule out a null image first.
    const int fitW = int(std::lround(double(h) * m_image.width() / m_image.height()));
    return QRectF(0, 0, std::min(w, fitW), h);
}

void CameraLineupArt::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    const QRectF r = pictureRect();
    // Measured in device pixels to stay sharp on dense screens: 465 × 150 at ratio 2 is scaled to
    // 930 × 300.
    const QSize px = (r.size() * devicePixelRatioF()).toSize();
    // Scaled once per size with a smooth filter, not on every paint.
    if (m_scaled.size() != px) {
        m_scaled = m_image.scaled(px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaled.setDevicePixelRatio(devicePixelRatioF());
    }
    QPainter p(this);
    p.drawImage(r.topLeft(), m_scaled);
    p.setPen(QPen(Theme::line, 1));
    // The half-pixel inset keeps the 1-wide line inside the picture's edge.
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}
