#pragma once
#include "ui/shell/AppDelegate.h"
#include <QList>
#include <QObject>
#include <QPointer>

class MainWindow;

// The application: its look, its main window(s) and its delegate.
class KestrelApp final : public QObject
{
    Q_OBJECT
public:
    explicit KestrelApp(ShellCommands commands = {}, QObject *parent = nullptr);
    ~KestrelApp() override;

    // Fusion style with the console's dark palette and fonts, for every
    // widget of the process.
    static void applyLook();

    // Opens the main window and runs the delegate's launch set-up.
    void launch();

    AppDelegate &delegate() { return m_delegate; }
    // The newest main window still alive.
    MainWindow *mainWindow() const;

private:
    MainWindow *openWindow();

    AppDelegate m_delegate;
    QList<QPointer<MainWindow>> m_windows;
};
