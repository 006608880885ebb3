/*
 * Keeps an editable copy of one mission beside the store's list and moves it between the two.
 * Edits change the copy and raise the dirty flag; save and reconfigure write the copy back, lower
 * the flag and may start configuration. While the flag is down, store changes flow into the copy
 * through followStore. Where both change, the flag is settled before the draft is replaced, so a
 * listener of draftChanged reads the flag that belongs to the new draft.
 */
#include "ui/screens/MissionSheetModel.h"
#include "missions/MissionStore.h"
#include <QTextBoundaryFinder>

MissionSheetModel::MissionSheetModel(MissionStore &store, QObject *parent)
    : QObject(parent), mission(store)
{
    connect(&mission, &MissionStore::missionsChanged, this, [this] {
        followStore();
        emit libraryChanged();
    });
    connect(&mission, &MissionStore::activeIDChanged, this, &MissionSheetModel::libraryChanged);
}

void MissionSheetModel::setDirectiveFocused(bool value)
{
    m_focus = value;
}

void MissionSheetModel::setDirty(bool value)
{
    if (m_dirty == value)
        return;
    m_dirty = value;
    emit dirtyChanged();
}

void MissionSheetModel::setDraft(const MissionSpec &spec)
{
    m_draft = spec;
    emit draftChanged();
}

// Gives null for an unknown id. The pointer refers to an element of the store's list, so use it
// before anything alters the store.
const MissionSpec *MissionSheetModel::stored(const QString &id) const
{
    for (const MissionSpec &m : mission.missions())
        if (m.id == id)
            return &m;
    return nullptr;
}

void MissionSheetModel::shown()
{
    loadDraft(mission.activeID());
}

void MissionSheetModel::loadDraft(const QString &id)
{
    const MissionSpec *found = stored(id);
    if (!found)
        return;
    // Copied first because the two setters emit signals, and a listener may reach the store while
    // the draft is still being replaced.
    const MissionSpec copy = *found;
    setDirty(false);
    setDraft(copy);
}

// Configuration finishing in the background reaches the form here, but
// never over the operator's unsaved edits.
void MissionSheetModel::followStore()
{
    if (m_dirty)
        return;
    const MissionSpec *found = stored(m_draft.id);
    // A mission that has left the store keeps its last draft, and an equal one causes no
    // draftChanged.
    if (found && !(*found == m_draft))
        setDraft(*found);
}

void MissionSheetModel::trackSomethingElse()
{
    MissionSpec fresh;
    fresh.id = MissionSpec::newID();
    fresh.icon = QStringLiteral("scope");
    fresh.alertOnMatch = true;
    fresh.captureOnMatch = true;
    // The new mission is in no list until it is saved; being dirty from the start enables SAVE and
    // keeps followStore away from it.
    setDirty(true);
    setDraft(fresh);
    m_focus = true;
    emit focusRequested();
}

void MissionSheetModel::deleteDraft()
{
    mission.deleteMission(m_draft.id);
    // The draft moves to the active mission and drops unsaved edits; if the store has no such
    // mission, the draft stays as it was.
    loadDraft(mission.activeID());
}

void MissionSheetModel::duplicateDraft()
{
    // The store gets just the id, so unsaved edits are not part of the duplicate.
    const std::optional<MissionSpec> copy = mission.duplicate(m_draft.id);
    if (!copy)
        return;
    setDirty(false);
    setDraft(*copy);
}

void MissionSheetModel::save(bool activate)
{
    MissionSpec spec = m_draft;
    bool unchangedBuiltIn = false;
    if (spec.builtIn) {
        const MissionSpec *found = stored(spec.id);
        // An edited built-in is saved as the operator's own mission under a new id, which leaves
        // the stored built-in as it is. One that equals its stored form, or is not stored, keeps
        // its id.
        if (!found || *found == spec) {
            unchangedBuiltIn = true;
        } else {
            spec.id = MissionSpec::newID();
            spec.builtIn = false;
            spec.autoConfigured = false;
        }
    }
    // Only spaces and tabs count as blank; a line break is the operator's.
    const QString name = spec.name;
    // Finds the first and last character that is not blank: a tab, a space, "ab" and a space give
    // a = 2 and b = 4, while three spaces give a = b = 3. The result decides blankness alone; the
    // name is stored untrimmed.
    qsizetype a = 0, b = name.size();
    while (a < b && (name[a] == u' ' || name[a] == u'\t'))
        ++a;
    while (b > a && (name[b - 1] == u' ' || name[b - 1] == u'\t'))
        --b;
    const bool blank = a == b;

    // A blank name forces configuration, even for an unchanged built-in, and shows a stand-by name
    // meanwhile. With a name, an unchanged or already configured mission is written as it is.
    bool configure = true;
    if (blank)
        spec.name = readingName();
    else if (unchangedBuiltIn || spec.autoConfigured)
        configure = false;

    mission.upsert(spec);
    setDirty(false);
    setDraft(spec);
    // When configuration runs, the wish to activate travels with it; otherwise activation happens
    // here directly.
    if (configure)
        mission.autoConfigure(spec, activate);
    else if (activate)
        mission.activate(spec.id);
    emit libraryChanged();
}

void MissionSheetModel::reconfigure()
{
    MissionSpec copy = m_draft;
    copy.autoConfigured = false;
    if (copy.builtIn) {
        copy.id = MissionSpec::newID();
        copy.builtIn = false;
    }
    mission.upsert(copy);
    setDirty(false);
    setDraft(copy);
    // A built-in was given a new id above, so this comparison fails for it and the new mission is
    // not activated.
    mission.autoConfigure(copy, copy.id == mission.activeID());
}

void MissionSheetModel::toggle(bool MissionSpec::*field)
{
    m_draft.*field = !(m_draft.*field);
    setDirty(true);
    emit draftChanged();
}

void MissionSheetModel::chooseReadout(MissionSpec::Readout readout)
{
    using R = MissionSpec::Readout;
    if (m_draft.readout == readout)
        return;
    m_draft.readout = readout;
    // A label that already has text survives a switch between count and clock; the default fills
    // in just for a missing or empty one.
    if (readout == R::none)
        m_draft.countLabel.reset();
    else if (!m_draft.countLabel || m_draft.countLabel->isEmpty())
        m_draft.countLabel = readout == R::count ? QStringLiteral("COUNT") : QStringLiteral("TIME");
    setDirty(true);
    emit draftChanged();
}

void MissionSheetModel::setCountLabelText(const QString &text)
{
    // Upper-cased before the comparison, so typing "cars" over "CARS" does not mark the draft
    // edited.
    const std::optional<QString> label = text.isEmpty() ? std::nullopt : std::optional<QString>(text.toUpper());
    if (label == m_draft.countLabel)
        return;
    m_draft.countLabel = label;
    setDirty(true);
    emit draftChanged();
}

QString MissionSheetModel::subtitle(const MissionSpec &spec)
{
    if (spec.readout == MissionSpec::Readout::count)
        return QStringLiteral("COUNTS ") + spec.countLabel.value_or(QString());
    return QStringLiteral("CONTINUOUS");
}

QList<MissionSheetModel::Row> MissionSheetModel::rows() const
{
    QList<Row> out;
    for (const MissionSpec &m : mission.missions())
        out.append({m, m.id == m_draft.id, m.id == mission.activeID(), subtitle(m)});
    return out;
}

QString MissionSheetModel::armLabel() const
{
    return m_draft.id == mission.activeID() && !m_dirty ? QStringLiteral("ARMED") : QStringLiteral("SAVE & ARM");
}

QList<MissionSheetModel::Chip> MissionSheetModel::chips() const
{
    using R = MissionSpec::Readout;
    QList<Chip> out{{R::none, QStringLiteral("NOTHING")}, {R::count, QStringLiteral("A COUNT")},
                    {R::duration, QStringLiteral("A CLOCK")}};
    for (Chip &c : out)
        c.selected = c.readout == m_draft.readout;
    return out;
}

QString MissionSheetModel::rulePlaceholder() const
{
    return m_draft.readout == MissionSpec::Readout::duration ? QStringLiteral("what starts and stops the clock")
                                                             : QStringLiteral("what makes ONE countable event");
}

// Steps from one cluster boundary to the next: "e" followed by a combining accent is two QChars
// but counts as 1.
int MissionSheetModel::graphemes(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

QString MissionSheetModel::charsText() const
{
    return QString::number(graphemes(m_draft.directive)) + QStringLiteral(" CHARS");
}
