#pragma once
#include <QPointer>
#include <QWidget>

class AnalystPanel;
class DeviceManager;
class FlatButton;
class OpsPanel;
class QLabel;
class QScrollArea;
class RootView;

// The settings sheet: the operations and analyst cards and the STORAGE
// block, in a fixed 460×640 card centred over the dimmed console.
class SettingsSheet final : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsSheet(DeviceManager *manager, QWidget *parent = nullptr);
    // Has the root show the sheet while the controller asks for it, with
    // Escape, and "a" for the analyst, in the sheets' key layer.
    static void mount(RootView &root);

    static constexpr int width = 460;
    static constexpr int height = 640;

    void close();
    // Opens ~/Pictures/Kestrel in the file browser; a missing folder is
    // neither created nor asked for.
    void openFolder();

    QWidget *card() const { return m_card; }
    OpsPanel *ops() const { return m_ops; }
    AnalystPanel *analyst() const { return m_analyst; }
    FlatButton *closeButton() const { return m_close; }
    FlatButton *openFolderButton() const { return m_open; }
    QString sizeText() const;
    QString countsText() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshStorage();

    QPointer<DeviceManager> manager;
    QWidget *m_card;
    OpsPanel *m_ops;
    AnalystPanel *m_analyst;
    FlatButton *m_close;
    FlatButton *m_open;
    QLabel *m_size;
    QLabel *m_counts;
};
