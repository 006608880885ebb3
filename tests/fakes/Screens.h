#pragma once
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

// Screens rendered by the tests go to build/screens/<name>.png, so anyone can
// look at them after a run. Returns the picture for further checks.
inline QImage saveScreen(QWidget *widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(KESTREL_SCREENS_DIR));
    const QImage shot = widget->grab().toImage();
    shot.save(QStringLiteral(KESTREL_SCREENS_DIR "/") + name + QStringLiteral(".png"));
    return shot;
}
