#pragma once
#include <QMainWindow>

class DeviceManager;
class RootView;

// The one console window: objectName "main", its content a RootView.
class MainWindow final : public QMainWindow
{
    Q_OBJECT
public:
    inline static const QString mainWindowID = QStringLiteral("main");
    static constexpr QSize minimumContentSize{1240, 800};
    static constexpr QSize defaultSize{1440, 900};

    // The console of `manager`; without one the window shows the bare layout.
    explicit MainWindow(DeviceManager *manager = nullptr, QWidget *parent = nullptr);

    RootView *rootView() const { return m_root; }

private:
    RootView *m_root;
};
