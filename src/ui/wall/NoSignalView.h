#pragma once
#include <QPixmap>
#include <QWidget>


// The empty wall: a pulsing title and a line of advice.
class NoSignalView final : public QWidget
{
    Q_OBJECT
public:
    enum class Reason { noCamera, noAuthority, allHidden };
    explicit NoSignalView(QWidget *parent = nullptr);
    void setReason(Reason reason);
    Reason reason() const { return why; }
    QString title() const;
    QString subtitle() const;
    // The band the breathing title is painted in.
    QRectF titleRect() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    const QPixmap &titleImage() const;

    mutable QPixmap m_title;
    mutable QString m_titleText;
    Reason why = Reason::noCamera;
    double shownAt = -1;
};
