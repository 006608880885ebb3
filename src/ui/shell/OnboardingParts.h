#pragma once
#include "ui/kit/FlatButton.h"
#include "ui/kit/Tween.h"
#include <QHash>
#include <QPointer>
#include <functional>
#include <QWidget>

class CameraFeed;
class TextBlock;
class Ticker;

// The small pieces the first-run pages are made of.
namespace OnboardingParts {

// The page text styles.
TextBlock *kicker(const QString &text);
TextBlock *display(const QString &first, const QString &serif, const QString &tail, qreal size,
                   const QColor &colour);
TextBlock *lede(const QString &text);
// A line of small bold console text (status and confirmation lines).
TextBlock *statusLine(const QString &text, const QColor &colour);
// One shortcut: the key cap, then the label in upper case.
QWidget *shortcutRow(const QString &key, const QString &label);
// The serif italic face of display texts.
QFont serif(qreal size);

} // namespace OnboardingParts

// Five dots; the current one green and 1.25× larger, moving with a spring.
class StepDots final : public QWidget
{
    Q_OBJECT
public:
    StepDots(int count, QWidget *parent = nullptr);
    void setCurrent(int index, const Animation &motion);
    int current() const { return m_current; }
    // How much dot `i` is the current one (0 to 1, past 1 on the spring).
    double presence(int i, double now) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_current = 0;
    QList<Tween> m_dots;
    Ticker *m_ticker;
};

// CONTINUE: the label and a small ⏎ ENTER key chip, black on green.
class ContinueButton final : public FlatButton
{
    Q_OBJECT
public:
    explicit ContinueButton(const QString &label, QWidget *parent = nullptr);

protected:
    void paintFace(QPainter &painter, const QRectF &content) override;
    QSizeF faceSize() const override;

private:
    QSizeF chipSize() const;
};

// One narration language: title and sample line; green when chosen.
class LanguageCard final : public FlatButton
{
    Q_OBJECT
public:
    LanguageCard(const QString &title, const QString &subtitle, QWidget *parent = nullptr);
    const QString &subtitle() const { return m_subtitle; }

protected:
    void paintFace(QPainter &painter, const QRectF &content) override;
    QSizeF faceSize() const override;

private:
    QString m_subtitle;
};

// A live picture of one feed, 150 × 90 with a green hairline and its short
// code under it; it enters scaling up from 0.92 while fading in.
class PreviewCell final : public QWidget
{
    Q_OBJECT
public:
    // `live` shows the picture when given; otherwise the feed's display image.
    // A cell made with its page comes with the page, without an entrance.
    PreviewCell(CameraFeed *feed, QWidget *live, bool enter, QWidget *parent = nullptr);
    ~PreviewCell() override;
    QSize sizeHint() const override { return {150, 90 + 5 + 12}; }
    // Device pixels of the picture the cell asks its feed for; empty while
    // hidden, so a page no one sees costs the feed nothing.
    QSize pictureRequest() const;
    CameraFeed *feed() const { return m_feed; }
    // Shrinks back to 0.92 while fading out, then deletes itself.
    void leave();
    bool leaving() const { return m_leaving; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void request();

    QPointer<CameraFeed> m_feed;
    QPointer<QWidget> m_live;
    Tween m_enter{0};
    bool m_leaving = false;
    Ticker *m_ticker;
    QImage m_scaled;
    qint64 m_scaledKey = -1;
};

// The live pictures of the first four feeds, side by side 10 apart. When the
// feeds change the cells slide to their new places on a spring (0.5, 0.8);
// new cells grow in and removed ones shrink out.
class PreviewRow final : public QWidget
{
    Q_OBJECT
public:
    using Make = std::function<QWidget *(CameraFeed *)>;
    explicit PreviewRow(Make live, QWidget *parent = nullptr);

    void setFeeds(const QList<CameraFeed *> &feeds);
    QList<PreviewCell *> cells() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void place(double now);

    Make m_live;
    QList<QPointer<PreviewCell>> m_cells;
    QHash<PreviewCell *, Tween> m_x;
    bool m_filled = false;
    Ticker *m_ticker;
};

// A small indeterminate spinner.
class Spinner final : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ticker *m_ticker;
};
