#include "config/RecordLists.h"

#include <algorithm>
#include <vector>

#include "config/ConfigImage.h"

namespace RecordLists {

namespace {

int recordSlots(int section) {
    return Section(section).recordCount;
}

int usedRecords(int count, int section) {
    return std::clamp(count, 0, recordSlots(section));
}

// The Apply To index of group slot `slot`, or -1 when the slot has no name (no entry).
int applyToOfGroup(const ConfigImage& image, int slot) {
    if (slot < 0 || slot >= recordSlots(kGroupsSection) || image.group(slot).name().isEmpty())
        return -1;
    int index = kOutletEntries;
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

void CloseRecordGap(ConfigImage& image, int section, int slot, int used) {
    used = std::min(used, recordSlots(section));
    if (slot < 0 || slot >= used)
        return;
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
        if (!event.name().isEmpty() && GroupOfApplyTo(image, event.applyTo()) == slot)
            found.timedEvents << e;
    }
    for (int a = 0; a < recordSlots(kAutoPingSection); ++a) {
        if (GroupOfApplyTo(image, image.autoPing(a).applyTo()) == slot)
            found.autoPings << a;
    }
    return found;
}

void DeleteGroup(ConfigImage& image, int slot) {
    const int used = usedRecords(image.header().groupCount(), kGroupsSection);
    if (slot < 0 || slot >= used)
        return;

    // The group each event and AutoPing entry applies to, by slot, before the slots move.
    std::vector<int> eventGroups(static_cast<size_t>(recordSlots(kTimedEventsSection)), -1);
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
