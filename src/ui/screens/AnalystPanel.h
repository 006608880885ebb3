#pragma once
#include "ui/screens/SheetTexts.h"
#include <QPointer>
#include <QWidget>

class CloudAnalyst;
class DeviceManager;
class FlatButton;
class QLabel;
class QVBoxLayout;
class RootView;
class SectionHeader;

// The AI-analyst card of the settings sheet: what leaves the computer, the
// analyst's health, its latest read while enabled, and ANALYZE NOW [A].
class AnalystPanel final : public QWidget
{
    Q_OBJECT
public:
    AnalystPanel(CloudAnalyst *analyst, DeviceManager *manager, QWidget *parent = nullptr);

    // Everything that can send data out, read from the controller.
    static SheetTexts::Privacy privacy(const DeviceManager &manager);
    SheetTexts::Row privacyRow() const;
    // The analyse button, while the read block is shown.
    FlatButton *analyseButton() const { return m_analyse; }
    // The "a" key and the button: one read of the analysis camera now.
    void analyse();
    QString stampText() const;

private:
    void rebuild();

    QPointer<CloudAnalyst> analyst;
    QPointer<DeviceManager> manager;
    QVBoxLayout *card;
    SectionHeader *m_header;
    FlatButton *m_analyse = nullptr;
};
