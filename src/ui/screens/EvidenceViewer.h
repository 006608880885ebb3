#pragma once
#include <QPointer>
#include <QWidget>

class DeviceManager;
class FlatButton;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class RootView;

// What the frame and clip viewers share: the dark backdrop that closes on a
// click, the header of chips, DELETE / REVEAL / CLOSE with their keys, the
// picture area and the file name under it.
class EvidenceViewer : public QWidget
{
    Q_OBJECT
public:
    static QString stamp(const QDateTime &date);

    FlatButton *deleteButton() const { return m_delete; }
    FlatButton *revealButton() const { return m_reveal; }
    FlatButton *closeButton() const { return m_close; }
    QString fileName() const;

    // Binds Escape, Backspace and Delete in the viewer layer of the root.
    void bindKeys(RootView &root);

    virtual void remove() = 0;
    void reveal();
    void close();

protected:
    EvidenceViewer(DeviceManager *manager, const QString &url, QWidget *parent);
    void addChip(const QString &text, const QColor &fill, const QColor &ink = Qt::black);
    void addText(const QString &text);
    // Places the picture area between header and file name.
    void setStage(QWidget *stage);
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

    QPointer<DeviceManager> m_manager;
    QString m_url;

private:
    QVBoxLayout *m_column;
    QHBoxLayout *m_header;
    int m_chipCount = 0;
    QLabel *m_file;
    FlatButton *m_delete, *m_reveal, *m_close;
};
