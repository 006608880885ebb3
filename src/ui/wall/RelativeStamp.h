#pragma once
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QWidget>
#include <functional>

class Clock;

// The age of a moment ("just now", "3 minutes ago"), refreshed every 15 s
// by one beat that all stamps share.
class RelativeStamp final : public QWidget
{
    Q_OBJECT
public:
    RelativeStamp(const QDateTime &date, const Clock *clock, QWidget *parent = nullptr);
    RelativeStamp(const QDateTime &date, const Clock *clock, const QFont &font, const QColor &color,
                  QWidget *parent = nullptr);
    QString text() const;
    QSize sizeHint() const override;
    // Fires the shared beat now, as its timer does every 15 s: every stamp
    // and every view that joined it re-reads the time.
    static void tickAll();
    // Runs `refresh` on the beat the stamps share, for views that paint ages themselves.
    static void onBeat(QObject *receiver, std::function<void()> refresh);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QDateTime date;
    const Clock *clock;
    QFont font;
    QColor colour;
};
