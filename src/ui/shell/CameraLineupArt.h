#pragma once
#include <QImage>
#include <QWidget>

// The picture of cameras from the application's resources, fitted to the
// width offered (at most 620) with a hairline over its edge. Without the
// picture it takes no space at all.
class CameraLineupArt final : public QWidget
{
    Q_OBJECT
public:
    // Where the picture is read from; the application carries it as a
    // resource, tests point this at the file.
    static QString &source();

    explicit CameraLineupArt(QWidget *parent = nullptr);

    bool hasPicture() const { return !m_image.isNull(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF pictureRect() const;
    QImage m_image;
    QImage m_scaled;
};
