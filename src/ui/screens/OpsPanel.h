#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

class OpsEngine;
class FlatButton;
class QAbstractButton;
class QLabel;
class QSlider;
class QVBoxLayout;
class SoundKit;

// The operations card of the settings sheet: switches that write straight
// through to the operations engine and the sound kit, and the spoken
// categories as chips.
class OpsPanel final : public QWidget
{
    Q_OBJECT
public:
    explicit OpsPanel(OpsEngine *ops, SoundKit *sfx, QWidget *parent = nullptr);

    // The switch rows and chips on screen now, by title.
    QAbstractButton *control(const QString &title) const;
    QStringList rows() const;
    QString timelapseText() const;
    QSlider *lengthSlider() const { return m_slider; }
    FlatButton *timelapseButton() const { return m_timelapse; }
    // Ctrl+P and the PANIC button.
    void panic();

private:
    void rebuild();
    void refresh();

    QPointer<OpsEngine> ops;
    QPointer<SoundKit> sfx;
    QVBoxLayout *deck;
    QLabel *m_people;
    QLabel *m_lapse;
    QSlider *m_slider;
    FlatButton *m_panic;
    FlatButton *m_timelapse;
    FlatButton *m_digest;
};
