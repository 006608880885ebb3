/*
 * Sets the process-wide look and owns the console's main windows. launch() opens a window first
 * and runs the delegate's set-up after it, so a window is already shown by then. Windows are kept
 * in a list of guarded pointers, oldest first: opening appends, mainWindow() searches from the
 * back and the destructor deletes what is left. The delegate's static slot leads back to
 * openWindow(), so a window can also be opened from outside this object.
 */
#include "ui/shell/KestrelApp.h"
#include "core/DeviceManager.h"
#include "ui/kit/Theme.h"
#include "ui/shell/AppIcon.h"
#include "ui/shell/MainWindow.h"
#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

KestrelApp::KestrelApp(ShellCommands commands, QObject *parent)
    : QObject(parent), m_delegate(std::move(commands))
{
    // The slot outlives this object in a test; a gone app opens nothing.
    AppDelegate::openMainWindow = [self = QPointer<KestrelApp>(this)] {
        if (self)
            self->openWindow();
    };
}

KestrelApp::~KestrelApp()
{
    // The windows are created without a parent, so they are deleted here. An entry whose window is
    // already gone is null, and deleting null does nothing.
    for (const QPointer<MainWindow> &window : std::as_const(m_windows))
        delete window.data();
}

void KestrelApp::applyLook()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette pal;
    const auto set = [&pal](QPalette::ColorRole role, const QColor &c) { pal.setColor(role, c); };
    set(QPalette::Window, AppDelegate::windowBackground);
    set(QPalette::WindowText, Theme::text);
    set(QPalette::Base, Theme::inset);
    set(QPalette::AlternateBase, Theme::surface);
    set(QPalette::Text, Theme::text);
    set(QPalette::PlaceholderText, Theme::dim);
    set(QPalette::Button, Theme::panel);
    set(QPalette::ButtonText, Theme::text);
    set(QPalette::BrightText, Theme::red);
    set(QPalette::Highlight, Theme::accent);
    set(QPalette::HighlightedText, Theme::bg);
    set(QPalette::ToolTipBase, Theme::panel);
    set(QPalette::ToolTipText, Theme::text);
    set(QPalette::Link, Theme::accent);
    set(QPalette::Light, Theme::raised);
    set(QPalette::Midlight, Theme::raised);
    set(QPalette::Mid, Theme::surface);
    set(QPalette::Dark, Theme::bg);
    set(QPalette::Shadow, Qt::black);
    // setColor(role, c) writes all colour groups, so the disabled shade has to come after it or it
    // would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, Theme::faint);
    QApplication::setPalette(pal);
    QApplication::setFont(Theme::mono(12));
    QApplication::setWindowIcon(AppIcon::icon());
}

MainWindow *KestrelApp::openWindow()
{
    auto *window = new MainWindow(DeviceManager::shared.data());
    m_windows << window;
    window->show();
    return window;
}

void KestrelApp::launch()
{
    openWindow();
    m_delegate.applicationDidFinishLaunching();
}

MainWindow *KestrelApp::mainWindow() const
{
    for (auto it = m_windows.crbegin(); it != m_windows.crend(); ++it)
        if (*it)
            return it->data();
    return nullptr;
}
