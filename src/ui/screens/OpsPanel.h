#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

class OpsEngine;
class QAbstractButton;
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

private:
    void rebuild();

    QPointer<OpsEngine> ops;
    QPointer<SoundKit> sfx;
    QVBoxLayout *deck;
};
