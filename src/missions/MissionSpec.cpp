/*
 * Defines how a mission is written to and read from JSON, and the built-in missions a library
 * starts from. toJson and fromJson must agree on key names and on the readout words, which the two
 * name functions translate. Reading is tolerant of missing keys, which take defaults, but a
 * present value of the wrong type refuses the whole mission. The templates are built once on first
 * use and shared by reference, with the first one serving as the fallback.
 */
#include "missions/MissionSpec.h"
#include <QUuid>

// The result holds only hex digits and hyphens, so it cannot equal a template's id, which starts
// with "builtin.".
QString MissionSpec::newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString MissionSpec::readoutName(Readout r)
{
    // There is no default case, so a compiler can warn when a new Readout value is not handled. A
    // new value also needs its word in readoutFromName, or a saved mission would not load again.
    switch (r) {
    case Readout::count:
        return QStringLiteral("count");
    case Readout::duration:
        return QStringLiteral("duration");
    case Readout::none:
        break;
    }
    return QStringLiteral("none");
}

// The match is exact, so "Count" gives nothing. fromJson relies on that empty result to refuse an
// unknown readout instead of quietly treating it as none.
std::optional<MissionSpec::Readout> MissionSpec::readoutFromName(const QString &name)
{
    if (name == u"none")
        return Readout::none;
    if (name == u"count")
        return Readout::count;
    if (name == u"duration")
        return Readout::duration;
    return std::nullopt;
}

QJsonObject MissionSpec::toJson() const
{
    QJsonObject obj{
        {"id", id},
        {"name", name},
        {"icon", icon},
        {"directive", directive},
        {"readout", readoutName(readout)},
        {"countRule", countRule},
        {"alertOnMatch", alertOnMatch},
        {"captureOnMatch", captureOnMatch},
        {"builtIn", builtIn},
        {"autoConfigured", autoConfigured},
    };
    // Written only when set, so that an unset label is still unset after reading back. A label
    // that is set but empty is written as "" and also comes back as such.
    if (countLabel)
        obj.insert("countLabel", *countLabel);
    return obj;
}

namespace {
// A missing key reads as undefined. An explicit null is treated the same way, so both mean "use
// the default".
bool absent(const QJsonValue &v) { return v.isUndefined() || v.isNull(); }

// Returns false only for a value of the wrong type. An absent key returns true and leaves `out`
// alone, which is how the defaults set beforehand in fromJson survive.
bool readString(const QJsonObject &obj, const char *key, QString &out)
{
    const QJsonValue v = obj.value(QLatin1String(key));
    if (absent(v))
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

// Same contract as readString. Numbers and strings are not converted, so 1 or "true" counts as the
// wrong type and makes fromJson refuse the mission.
bool readBool(const QJsonObject &obj, const char *key, bool &out)
{
    const QJsonValue v = obj.value(QLatin1String(key));
    if (absent(v))
        return true;
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}
} // namespace

std::optional<MissionSpec> MissionSpec::fromJson(const QJsonObject &obj)
{
    MissionSpec m;
    // Defaults for absent keys have to be in place before the reads below, since those overwrite a
    // member only when its key is present. A mission stored without "alertOnMatch" therefore
    // alerts.
    m.name = QStringLiteral("Untitled Mission");
    m.icon = QStringLiteral("scope");
    m.alertOnMatch = true;
    m.captureOnMatch = true;
    QString label;
    // Asked separately because readString reports success for an absent label too, and an empty
    // `label` could then mean either "absent" or "stored as empty".
    const bool hasLabel = !absent(obj.value("countLabel"));
    // The chain stops at the first value of the wrong type and the half-filled mission is
    // discarded, so a caller gets either a complete mission or nothing. Keys not named here are
    // ignored.
    if (!readString(obj, "id", m.id) || !readString(obj, "name", m.name) || !readString(obj, "icon", m.icon) ||
        !readString(obj, "directive", m.directive) || !readString(obj, "countLabel", label) ||
        !readString(obj, "countRule", m.countRule) || !readBool(obj, "alertOnMatch", m.alertOnMatch) ||
        !readBool(obj, "captureOnMatch", m.captureOnMatch) || !readBool(obj, "builtIn", m.builtIn) ||
        !readBool(obj, "autoConfigured", m.autoConfigured))
        return std::nullopt;
    if (hasLabel)
        m.countLabel = label;
    // The readout's default depends on the label, so it is read last.
    const QJsonValue readout = obj.value("readout");
    if (absent(readout)) {
        // A mission stored without a readout counts if it has a label to show: "countLabel":
        // "VISITS" gives count, while a missing or empty label gives none.
        m.readout = m.countLabel && !m.countLabel->isEmpty() ? Readout::count : Readout::none;
    } else {
        // Once a readout is present the label no longer decides it. A number or an unknown word is
        // an error, not a reason to use the default.
        const std::optional<Readout> r = readout.isString() ? readoutFromName(readout.toString()) : std::nullopt;
        if (!r)
            return std::nullopt;
        m.readout = *r;
    }
    return m;
}

// The list is constant and lives until the program ends, so references into it stay valid. C++
// guarantees that its first construction happens once, even if several threads call this together.
const QList<MissionSpec> &MissionSpec::templates()
{
    static const QList<MissionSpec> list = [] {
        using R = Readout;
        // The two flags are passed as alert, then capture, and are easy to swap: People Counter's
        // false, true means no alert but a saved capture. Names and rules are read as UTF-8 and
        // directives as UTF-16, so those may hold characters such as the long dash; ids and icons
        // are read as Latin-1.
        auto make = [](const char *id, const char *name, const char *icon, R readout, std::optional<QString> label,
                       bool alert, bool capture, const char *rule, const char16_t *directive) {
            MissionSpec m;
            m.id = QString::fromLatin1(id);
            m.name = QString::fromUtf8(name);
            m.icon = QString::fromLatin1(icon);
            m.directive = QString::fromUtf16(directive);
            m.readout = readout;
            m.countLabel = std::move(label);
            m.countRule = QString::fromUtf8(rule);
            m.alertOnMatch = alert;
            m.captureOnMatch = capture;
            // Set for every template here, so the rows below do not state it.
            m.builtIn = true;
            m.autoConfigured = true;
            return m;
        };
        // The order and the ids both carry meaning. The first row is what fallback() returns, so
        // moving another row to the top changes the default mission. Ids are what decodeLibrary
        // compares with stored missions: after renaming one, a library saved earlier would keep
        // its old copy and gain the renamed template beside it. Rows with readout none pass no
        // label, while the counting rows each give one.
        return QList<MissionSpec>{
            make("builtin.general", "General Watch", "eye", R::none, std::nullopt, false, false,
                 "Nothing is counted in general watch mode.",
                 u"Watch this space and report what is actually happening. Describe people, animals, vehicles and "
                 u"objects that are present or moving, what they are doing, and anything that changes. Treat an "
                 u"unattended space as normal — do not manufacture drama from an empty room."),
            make("builtin.entries", "People Counter", "figure.walk.arrival", R::count, "ENTRIES", false, true,
                 "One count per person crossing into the space from outside it.",
                 u"Count the people who come INTO this space. A person crossing the doorway, gate or threshold into "
                 u"the room is an entry. Report how many people are currently in view, who just arrived, and what "
                 u"they are carrying or wearing if it is distinctive. Someone already standing in the room is NOT a "
                 u"new entry. Someone leaving is not an entry. If a person leaves and comes back, that is a new "
                 u"entry."),
            make("builtin.item", "Item Spotter", "magnifyingglass", R::count, "SPOTTED", true, true,
                 "One count each time the target item newly appears in view.",
                 u"Watch for anyone carrying or wearing an UMBRELLA. When you see one, say who is carrying it, what "
                 u"it looks like, and whether it is open or closed. Report normally on everything else, but an "
                 u"umbrella is the thing that matters. (Replace \"umbrella\" with whatever you actually want spotted "
                 u"— a package, a toolbox, a helmet, a specific bag, a uniform.)"),
            make("builtin.intruder", "Intruder Watch", "exclamationmark.shield", R::count, "INTRUSIONS", true, true,
                 "One count per distinct person entering the space.",
                 u"This space should be empty. Any person who appears is an intrusion — report immediately what they "
                 u"look like, what they are doing, what they are touching or carrying, and which way they came from. "
                 u"Treat someone trying doors, windows or drawers, or moving while avoiding being seen, as the "
                 u"highest priority. Pets and moving shadows are not intruders."),
            make("builtin.delivery", "Package & Delivery", "shippingbox", R::count, "DELIVERIES", true, true,
                 "One count per package left at or removed from the space.",
                 u"Watch for deliveries. Report when someone approaches carrying a parcel, bag or envelope, when a "
                 u"package is put down, and — importantly — when a package that was sitting there is picked up and "
                 u"taken away by someone who is not the person who left it. Note courier uniforms and vehicle "
                 u"colours when visible."),
            make("builtin.pets", "Pet Care", "pawprint", R::none, std::nullopt, true, true,
                 "Pet care watches continuously rather than counting.",
                 u"Track the pets. Foreground every animal in view: what kind, how many, exactly where they are, "
                 u"their posture and precisely what they are doing — sleeping, eating, drinking, playing, grooming, "
                 u"chewing or swallowing something, on furniture, near a hazard, trying to get out, distressed. "
                 u"Mention people and objects only as they bear on the animals. If no animal is visible, say so in "
                 u"one short sentence and keep everything else minimal."),
            make("builtin.care", "Elder / Baby Care", "heart.text.square", R::none, std::nullopt, true, true,
                 "Care watch reports continuously rather than counting.",
                 u"Keep watch over the person in this room and their wellbeing. Report where they are, their "
                 u"posture, and what they are doing. Treat as urgent: a fall, someone on the floor who does not get "
                 u"up, someone struggling to stand, leaving the room unaccompanied, or a long period of no movement "
                 u"at all when they should be active. Normal resting is not an emergency — say so plainly rather "
                 u"than escalating it."),
            make("builtin.footfall", "Store Footfall", "chart.bar", R::count, "CUSTOMERS", false, false,
                 "One count per customer entering the shop floor.",
                 u"This is a shop floor. Count customers entering. Report how many people are browsing right now, "
                 u"where they linger, which display or shelf holds their attention, and whether anyone is waiting "
                 u"unserved at the counter. Staff behind the counter are not customers — do not count them."),
            make("builtin.vehicle", "Vehicle & Gate", "car", R::count, "VEHICLES", true, true,
                 "One count per vehicle arriving at the space.",
                 u"Watch the driveway or gate. Report every vehicle that arrives or leaves: type, colour, and the "
                 u"plate if it is legible. Say whether anyone gets out, how many people, and which direction they "
                 u"go. A parked vehicle that has not moved is not a new arrival."),
            make("builtin.workspace", "Workspace / Machine", "gearshape.2", R::none, std::nullopt, true, true,
                 "Workspace watch reports continuously rather than counting.",
                 u"Watch this equipment and work area. Report whether the machine appears to be running, idle or "
                 u"stopped, whether anyone is operating it, and anything that looks wrong — smoke, a spill, a part "
                 u"on the floor, a guard left open, someone reaching into a running machine, or the area left "
                 u"unattended while active."),
        };
    }();
    return list;
}

// Relies on the template list never being empty, since first() must not be called on an empty
// list. It returns the shared template itself, so a caller that wants to change it needs a copy.
const MissionSpec &MissionSpec::fallback() { return templates().first(); }
