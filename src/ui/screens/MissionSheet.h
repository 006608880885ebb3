#pragma once
#include "ui/screens/MissionSheetModel.h"
#include "ui/kit/Tween.h"
#include <QPointer>
#include <QWidget>

class DeviceManager;
class FlatButton;
class Ticker;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class RootView;
class SpendReadout;

// The mission editor: the library on the left, the directive form with the
// analyst models on the right, the footer with DELETE, DUPLICATE, SAVE and
// SAVE & ARM. It only shows its controller and calls it.
class MissionSheet final : public QWidget
{
    Q_OBJECT
public:
    MissionSheet(DeviceManager *manager, MissionStore *mission, QWidget *parent = nullptr);
    // Has the root show the sheet while the controller asks for it, with
    // Escape and Return in the sheets' key layer.
    static void mount(RootView &root);

    MissionSheetModel &model() { return m_model; }
    void close();
    // Return: SAVE & ARM, unless the focused field takes the key itself.
    void returnPressed();

    QWidget *card() const { return m_card; }
    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *directiveEditor() const { return m_directive; }
    QLineEdit *capField() const { return m_cap; }
    QWidget *adjudicatorBox() const { return m_adjBox; }
    QLabel *costLine() const { return m_cost; }
    FlatButton *saveButton() const { return m_save; }
    FlatButton *armButton() const { return m_arm; }
    FlatButton *deleteButton() const { return m_delete; }
    bool unsavedShown() const;
    // The ADJUDICATOR box's fade and vertical offset as painted now.
    double adjudicatorOpacity() const;
    // The directive box's outline as painted now.
    QColor directiveOutline() const;
    double adjudicatorOffset() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildLibrary();
    QWidget *buildForm();
    QWidget *buildModels();
    QWidget *buildFooter();
    void syncLibrary();
    void syncForm();
    void syncModels();
    void showAdjudicator(bool on, bool animated);
    void commitCap();

    QPointer<DeviceManager> manager;
    QPointer<MissionStore> mission;
    void paintChips(double now);
    MissionSheetModel m_model;
    QWidget *m_card;
    QWidget *m_list;
    QVBoxLayout *m_rows;
    QLabel *m_unsaved;
    QLabel *m_icon;
    QLineEdit *m_name;
    QLabel *m_chars;
    QPlainTextEdit *m_directive;
    QWidget *m_directiveFrame;
    QList<FlatButton *> m_chips;
    // How far each readout chip has turned to its selected look.
    QList<Tween> m_chipLevels;
    Ticker *m_chipTicker = nullptr;
    QLineEdit *m_label;
    QLineEdit *m_rule;
    FlatButton *m_alert;
    FlatButton *m_capture;
    QComboBox *m_watcher;
    QLabel *m_watcherNote;
    FlatButton *m_escalate;
    QWidget *m_adjBox;
    QComboBox *m_adjudicator;
    QLabel *m_adjNote;
    QLabel *m_cost;
    QLineEdit *m_cap;
    FlatButton *m_delete = nullptr;
    FlatButton *m_duplicate;
    FlatButton *m_save;
    FlatButton *m_arm = nullptr;
    double m_adjShown = 1;
};
