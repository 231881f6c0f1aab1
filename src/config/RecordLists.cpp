/*
 * Lists, names, adds and deletes the records of the image's repeated sections. A small rule table
 * says for each named section how its used records are recognised, and ListedSlots turns that into
 * the slots the other functions work on. Deleting closes the gap, so that counted lists keep their
 * used records in front. Groups need more care, because events and AutoPing entries store a
 * position among the named groups and users store a bit per slot; both must be rewritten when
 * groups move.
 */
#include "config/RecordLists.h"

#include <QDateTime>
#include <algorithm>
#include <vector>

#include "config/ConfigImage.h"

namespace RecordLists {

namespace {

int recordSlots(int section) {
    return Section(section).recordCount;
}

// The count comes from the image and may be out of range. Clamping keeps loops inside the section:
// a negative count gives 0, one that is too large gives the number of slots.
int usedRecords(int count, int section) {
    return std::clamp(count, 0, recordSlots(section));
}

// How a list of records is kept: where a record's name is, the header field that counts the
// used records (none: the records are the slots holding a name), and how a new one is named.
struct ListRule {
    int section;
    // Its offset counts from the start of a record, while that of the count field below counts
    // from the start of the image.
    const FieldDef* name;
    const FieldDef* count;
    const char* newName;
    // Added to the number of records listed before the new one: with one user the next is
    // "NewUser2" (1 + 1), with no group the first is "NewGroup0" (0 + 0).
    int firstNumber;  // the number the first new record's name ends in
    bool uniqueNewName;
};

// A section without a row here, such as AutoPing, has no names: all its slots are listed, and
// records can be neither added nor deleted.
const ListRule kListRules[] = {
    {kUsersSection, &UserFields::name, &HeaderFields::userCount, "NewUser", 1, true},
    {kGroupsSection, &GroupFields::name, &HeaderFields::groupCount, "NewGroup", 0, false},
    {kTimedEventsSection, &TimedEventFields::name, nullptr, "NewEvent", 1, false},
};

const ListRule* ruleOf(int section) {
    for (const ListRule& rule : kListRules) {
        if (rule.section == section)
            return &rule;
    }
    return nullptr;
}

// Does no range check of its own, so callers pass only slots that exist.
const quint8* recordAt(const ConfigImage& image, int section, int slot) {
    return image.data() + Section(section).recordBase(slot);
}

quint8* recordAt(ConfigImage& image, int section, int slot) {
    return image.data() + Section(section).recordBase(slot);
}

// The Apply To index of group slot `slot`, or -1 when the slot has no name (no entry).
int applyToOfGroup(const ConfigImage& image, int slot) {
    if (slot < 0 || slot >= recordSlots(kGroupsSection) || image.group(slot).name().isEmpty())
        return -1;
    int index = kOutletEntries;
    // Only named groups before this one take up an index. With names in slots 0 and 2 and none in
    // slot 1, slot 2 gets 8 + 1 = 9.
    for (int g = 0; g < slot; ++g) {
        if (!image.group(g).name().isEmpty())
            ++index;
    }
    return index;
}

// A group slot after group `deleted` has gone: later slots move down by one, the deleted one
// becomes -1.
int slotAfterDeletion(int slot, int deleted) {
    if (slot == deleted)
        return -1;
    return slot > deleted ? slot - 1 : slot;
}

}  // namespace

// Walks all group slots and skips empty names without looking at the header's count.
// GroupOfApplyTo and applyToOfGroup must skip the same slots, or an index would name a different
// group than the entry shown.
QStringList ApplyToEntries(const ConfigImage& image) {
    QStringList entries;
    for (int n = 1; n <= kOutletEntries; ++n)
        entries << QString::number(n) + QStringLiteral(" - ") + image.outlet(n).name();
    for (int g = 0; g < recordSlots(kGroupsSection); ++g) {
        const QString name = image.group(g).name();
        if (!name.isEmpty())
            entries << QStringLiteral("G - ") + name;
    }
    return entries;
}

int GroupOfApplyTo(const ConfigImage& image, int index) {
    if (index < kOutletEntries)
        return -1;
    // The inverse of applyToOfGroup: the rank counts named groups only. Index 9 has rank 1 and
    // gives the second named group. A stored 0xFF has rank 247, runs past the last name and ends
    // as -1.
    int rank = index - kOutletEntries;
    for (int g = 0; g < recordSlots(kGroupsSection); ++g) {
        if (image.group(g).name().isEmpty())
            continue;
        if (rank == 0)
            return g;
        --rank;
    }
    return -1;
}

QList<int> ListedSlots(const ConfigImage& image, int section) {
    QList<int> listed;
    const ListRule* rule = ruleOf(section);
    // In a counted section each slot below the count is listed, even one whose name is empty.
    if (rule && rule->count) {
        const int used = usedRecords(ReadField(image.data(), *rule->count).toInt(), section);
        for (int s = 0; s < used; ++s)
            listed << s;
        return listed;
    }
    // Without a count the slots are judged one by one, so the timed events listed may have gaps
    // between them.
    for (int s = 0; s < recordSlots(section); ++s) {
        if (!rule || !RecordName(image, section, s).isEmpty())
            listed << s;
    }
    return listed;
}

bool HasNames(int section) {
    return ruleOf(section) != nullptr;
}

QString RecordName(const ConfigImage& image, int section, int slot) {
    const ListRule* rule = ruleOf(section);
    if (!rule || slot < 0 || slot >= recordSlots(section))
        return QString();
    return ReadField(recordAt(image, section, slot), *rule->name).toString();
}

// Pass -1 as `self` to compare against all listed slots, as for a record that does not exist yet.
bool NameTaken(const ConfigImage& image, int section, const QString& name, int self) {
    const QList<int> listed = ListedSlots(image, section);
    return std::any_of(listed.begin(), listed.end(),
                       [&](int s) { return s != self && RecordName(image, section, s) == name; });
}

int SlotNamed(const ConfigImage& image, int section, const QString& name) {
    if (name.isEmpty())
        return -1;
    // Searches all slots, including those beyond the header's count, whereas NameTaken looks at
    // listed ones only.
    for (int s = 0; s < recordSlots(section); ++s) {
        if (RecordName(image, section, s) == name)
            return s;
    }
    return -1;
}

QString NewRecordName(const ConfigImage& image, int section) {
    const ListRule* rule = ruleOf(section);
    if (!rule)
        return QString();
    const int listed = static_cast<int>(ListedSlots(image, section).size());
    QString name = QLatin1String(rule->newName) + QString::number(listed + rule->firstNumber);
    // A clash arises after a deletion: with an administrator, "NewUser2" and "NewUser3", deleting
    // "NewUser2" leaves two users, so the next name is again "NewUser3" and becomes "NewUser3(1)".
    if (rule->uniqueNewName && NameTaken(image, section, name, -1))
        name += QStringLiteral("(1)");
    return name;
}

int AddRecord(ConfigImage& image, int section, const QDateTime& now) {
    const ListRule* rule = ruleOf(section);
    if (!rule)
        return -1;
    const QList<int> listed = ListedSlots(image, section);
    if (listed.size() >= recordSlots(section))
        return -1;
    // Counted records fill slots 0 to size - 1, so the size is also the first unused slot.
    int slot = static_cast<int>(listed.size());
    if (!rule->count) {
        // Events normally fill the first slots; a gap left by a file or a device is used first
        // rather than writing over an event.
        slot = 0;
        // Ends inside the section, because the check above made sure that fewer slots are listed
        // than exist.
        while (listed.contains(slot))
            ++slot;
    }
    // The name is built from the number of listed records, so it must be made before the new
    // record is named or counted.
    const QString name = NewRecordName(image, section);
    // An unused slot may still hold old bytes, such as a password or a mask, which the new record
    // must not inherit.
    ZeroRecord(image, section, slot);
    WriteField(recordAt(image, section, slot), *rule->name, name);
    if (rule->count)
        WriteField(image.data(), *rule->count, static_cast<int>(listed.size()) + 1);
    if (section == kTimedEventsSection) {
        auto event = image.timedEvent(slot);
        event.setDay(static_cast<quint8>(now.date().day()));
        event.setMonth(static_cast<quint8>(now.date().month()));
        // Event years are stored in one byte counted from 1900: 2025 becomes 125.
        event.setYear(static_cast<quint8>(now.date().year() - 1900));
        event.setHour(static_cast<quint8>(now.time().hour()));
        event.setMinute(static_cast<quint8>(now.time().minute()));
        event.setAction(kNewEventAction);
        event.setApplyTo(kNewEventTarget);
        event.setRepeat(kNewEventRepeat);
    }
    return slot;
}

void DeleteRecord(ConfigImage& image, int section, int slot) {
    const ListRule* rule = ruleOf(section);
    const QList<int> listed = ListedSlots(image, section);
    if (!rule || !listed.contains(slot))
        return;
    if (section == kGroupsSection) {
        DeleteGroup(image, slot);
    } else if (rule->count) {
        const int used = static_cast<int>(listed.size());
        // Only the used records move; whatever lies behind them stays in place.
        CloseRecordGap(image, section, slot, used);
        WriteField(image.data(), *rule->count, used - 1);
    } else {
        // Events have no count and may stand behind a gap, so every later slot moves, empty ones
        // included.
        CloseRecordGap(image, section, slot, recordSlots(section));
    }
}

void CloseRecordGap(ConfigImage& image, int section, int slot, int used) {
    used = std::min(used, recordSlots(section));
    if (slot < 0 || slot >= used)
        return;
    // Going upwards, each record is read before it is overwritten. With slot 1 of 4 used, record 2
    // goes to 1 and 3 to 2; slot 3 is then a duplicate, which the zeroing below removes.
    for (int s = slot; s + 1 < used; ++s)
        image.setRecord(section, s, image.record(section, s + 1));
    ZeroRecord(image, section, used - 1);
}

void ZeroRecord(ConfigImage& image, int section, int slot) {
    image.setRecord(section, slot, QByteArray(Section(section).recordSize, '\0'));
}

QStringList UsersWithoutPassword(const ConfigImage& image) {
    QStringList names;
    const int users = usedRecords(image.header().userCount(), kUsersSection);
    for (int s = 0; s < users; ++s) {
        if (image.user(s).password().isEmpty())
            names << image.user(s).name();
    }
    return names;
}

QStringList GroupReferences::describe(const ConfigImage& image) const {
    QStringList lines;
    for (int e : timedEvents)
        lines << QStringLiteral("Timed Event ") + image.timedEvent(e).name();
    for (int a : autoPings)
        lines << QStringLiteral("AutoPing %1").arg(a + 1);
    return lines;
}

GroupReferences ReferencesToGroup(const ConfigImage& image, int slot) {
    GroupReferences found;
    if (slot < 0 || slot >= recordSlots(kGroupsSection))
        return found;
    for (int e = 0; e < recordSlots(kTimedEventsSection); ++e) {
        const auto event = image.timedEvent(e);
        // A slot without a name is free, so whatever its Apply To byte holds is no reference.
        if (!event.name().isEmpty() && GroupOfApplyTo(image, event.applyTo()) == slot)
            found.timedEvents << e;
    }
    for (int a = 0; a < recordSlots(kAutoPingSection); ++a) {
        if (GroupOfApplyTo(image, image.autoPing(a).applyTo()) == slot)
            found.autoPings << a;
    }
    return found;
}

// The order of steps matters: note the targets by slot, shift the users' bits, move the groups,
// then write new indexes from the moved names.
void DeleteGroup(ConfigImage& image, int slot) {
    const int used = usedRecords(image.header().groupCount(), kGroupsSection);
    if (slot < 0 || slot >= used)
        return;

    // The group each event and AutoPing entry applies to, by slot, before the slots move.
    std::vector<int> eventGroups(static_cast<size_t>(recordSlots(kTimedEventsSection)), -1);
    // Must happen before the gap closes, since an Apply To index would then resolve to another
    // group.
    for (int e = 0; e < recordSlots(kTimedEventsSection); ++e) {
        const auto event = image.timedEvent(e);
        if (!event.name().isEmpty())
            eventGroups[static_cast<size_t>(e)] = GroupOfApplyTo(image, event.applyTo());
    }
    std::vector<int> pingGroups(static_cast<size_t>(recordSlots(kAutoPingSection)), -1);
    for (int a = 0; a < recordSlots(kAutoPingSection); ++a)
        pingGroups[static_cast<size_t>(a)] = GroupOfApplyTo(image, image.autoPing(a).applyTo());

    // Group bit i is group slot i: the bits above the deleted one move down with their groups.
    const int users = usedRecords(image.header().userCount(), kUsersSection);
    for (int s = 0; s < users; ++s) {
        auto user = image.user(s);
        const unsigned mask = user.groupMask();
        // Bits below the slot stay, the slot's own bit drops out and the higher ones shift down.
        // Deleting slot 2 from 10110110 keeps 10 below, moves 10110 down to bit 2 and gives
        // 01011010.
        const unsigned below = mask & ((1u << slot) - 1u);
        const unsigned above = (mask >> (slot + 1)) << slot;
        user.setGroupMask(static_cast<quint8>(below | above));
    }

    CloseRecordGap(image, kGroupsSection, slot, used);
    image.header().setGroupCount(static_cast<quint8>(used - 1));

    for (int e = 0; e < recordSlots(kTimedEventsSection); ++e) {
        const int group = eventGroups[static_cast<size_t>(e)];
        if (group < 0)
            continue;  // an outlet, no entry, or a free slot: nothing to follow
        // The index is counted in the image as it is now. With groups in slots 0 to 2 and slot 1
        // deleted, an event on the third group goes from 10 to 9, and one on the deleted group
        // gets 0xFF.
        const int index = applyToOfGroup(image, slotAfterDeletion(group, slot));
        image.timedEvent(e).setApplyTo(static_cast<quint8>(index < 0 ? kNoEventTarget : index));
    }
    for (int a = 0; a < recordSlots(kAutoPingSection); ++a) {
        const int group = pingGroups[static_cast<size_t>(a)];
        if (group < 0)
            continue;
        const int index = applyToOfGroup(image, slotAfterDeletion(group, slot));
        image.autoPing(a).setApplyTo(static_cast<qint16>(index < 0 ? kNoPingTarget : index));
    }
}

}  // namespace RecordLists
