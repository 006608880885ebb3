#pragma once
#include "missions/MissionSpec.h"
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>

class MissionStore;

// The mission editor without pixels: the draft copy of one mission, its
// unsaved flag, the library rows and the footer's states, and the operations
// that write the store. The sheet's widgets only show this and call it.
class MissionSheetModel final : public QObject
{
    Q_OBJECT
public:
    explicit MissionSheetModel(MissionStore &store, QObject *parent = nullptr);

    static constexpr int width = 940;
    static constexpr int height = 660;

    const MissionSpec &draft() const { return m_draft; }
    bool dirty() const { return m_dirty; }
    bool directiveFocused() const { return m_focus; }
    void setDirectiveFocused(bool value);
    MissionStore &store() const { return mission; }

    // The sheet came on screen: the active mission becomes the draft.
    void shown();
    void loadDraft(const QString &id);
    void trackSomethingElse();
    void deleteDraft();
    void duplicateDraft();
    void save(bool activate);
    void reconfigure();

    // Writes one field of the draft; an equal value changes nothing.
    template<typename T>
    void edit(T MissionSpec::*field, const T &value)
    {
        if (m_draft.*field == value)
            return;
        m_draft.*field = value;
        setDirty(true);
        emit draftChanged();
    }
    // Option rows: flips the value, then marks the draft edited.
    void toggle(bool MissionSpec::*field);
    void chooseReadout(MissionSpec::Readout readout);
    // The label field: upper case, an empty text stands for no label.
    QString countLabelText() const { return m_draft.countLabel.value_or(QString()); }
    void setCountLabelText(const QString &text);

    struct Row
    {
        MissionSpec spec;
        bool selected = false;
        bool active = false;
        QString subtitle;
    };
    QList<Row> rows() const;
    static QString subtitle(const MissionSpec &spec);

    bool deleteShown() const { return !m_draft.builtIn; }
    bool saveEnabled() const { return m_dirty; }
    QString armLabel() const;

    struct Chip
    {
        MissionSpec::Readout readout;
        QString text;
        bool selected = false;
    };
    QList<Chip> chips() const;
    QString rulePlaceholder() const;
    // The directive's length in user-perceived characters, as "N CHARS".
    static int graphemes(const QString &text);
    QString charsText() const;

    static QString readingName() { return QStringLiteral("Reading your directive…"); }

signals:
    // Anything the sheet shows changed: draft, dirty, rows or the active mission.
    void draftChanged();
    void dirtyChanged();
    void libraryChanged();
    void focusRequested();

private:
    void setDirty(bool value);
    void setDraft(const MissionSpec &spec);
    void followStore();
    const MissionSpec *stored(const QString &id) const;

    MissionStore &mission;
    MissionSpec m_draft = MissionSpec::fallback();
    bool m_dirty = false;
    bool m_focus = false;
};
