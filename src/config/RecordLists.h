#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class ConfigImage;
class QDateTime;

// Edits of the image's lists of records (users, groups, timed events, AutoPing entries) that
// keep the records that refer to each other consistent. Pure functions over the image.
namespace RecordLists {

// The Apply To list of timed events and AutoPing entries: entries 0..7 are outlets 1..8, then
// one entry for each group slot with a name, in slot order.
constexpr int kOutletEntries = 8;
// What a timed event (one byte) or an AutoPing entry (int16) stores for "no outlet or group".
constexpr int kNoEventTarget = 0xFF;
constexpr int kNoPingTarget = -1;

// "n - name" for the outlets, then "G - name" for the named groups.
QStringList ApplyToEntries(const ConfigImage& image);
// The group slot an Apply To index names, or -1 (an outlet, or no entry).
int GroupOfApplyTo(const ConfigImage& image, int index);

// Removes record `slot` of a repeated section whose first `used` records are in use: the records
// after it move down by one and the last used one becomes all zeros. Nothing outside the used
// records is read or written.
void CloseRecordGap(ConfigImage& image, int section, int slot, int used);
// A record of a repeated section made all zeros, for a new user, group or event to start from.
void ZeroRecord(ConfigImage& image, int section, int slot);

// The slots a page lists, in list order: users and groups fill slots 0.. up to the header's
// count (a count beyond the slots is read as all slots), timed events are the slots holding a
// name, AutoPing entries are all sixteen slots.
QList<int> ListedSlots(const ConfigImage& image, int section);
// Whether the records of `section` have a name (all but AutoPing entries).
bool HasNames(int section);
// A record's name; empty for a section without names.
QString RecordName(const ConfigImage& image, int section, int slot);
// Another listed slot than `self` holds exactly `name` (case-sensitive).
bool NameTaken(const ConfigImage& image, int section, const QString& name, int self);
// The first slot of `section` holding exactly `name`, or -1 (an empty name names no record).
int SlotNamed(const ConfigImage& image, int section, const QString& name);

// What a new timed event does until the user says otherwise: no action, on outlet 1, once.
constexpr int kNewEventAction = 3;
constexpr int kNewEventTarget = 0;
constexpr int kNewEventRepeat = 0;

// The name a record added now gets: "NewUser" and the count after adding (with "(1)" behind it
// when a user already has that name), "NewGroup" and the count before adding, "NewEvent" and
// the count after adding (groups and events are not made unique).
QString NewRecordName(const ConfigImage& image, int section);
// Adds a record to a list of users, groups or timed events: it starts from a zeroed slot (the
// next after the used ones; for events the first free one) with its new name, the header's count
// grows, and a timed event starts at `now` with the new-event choices. Returns the slot, or -1
// when the list is full (nothing changes).
int AddRecord(ConfigImage& image, int section, const QDateTime& now);
// Deletes listed record `slot` and closes the gap: a user or group leaves the header's count
// (a group through DeleteGroup, so that what refers to the others follows them), an event
// moves the later slots down over all sixteen. A slot that is not listed changes nothing.
void DeleteRecord(ConfigImage& image, int section, int slot);

// The names of the used user slots whose password is empty, in slot order.
QStringList UsersWithoutPassword(const ConfigImage& image);

// What applies to group slot `slot`: the timed events (slots holding a name) and the AutoPing
// entries whose Apply To names it. (Users are members, not targets: deleting a group only ends
// their membership.)
struct GroupReferences {
    QList<int> timedEvents;
    QList<int> autoPings;

    bool isEmpty() const { return timedEvents.isEmpty() && autoPings.isEmpty(); }
    // One line per reference: "Timed Event Weekend off", "AutoPing 3".
    QStringList describe(const ConfigImage& image) const;
};
GroupReferences ReferencesToGroup(const ConfigImage& image, int slot);

// Deletes group `slot` of the used groups: the gap closes, groupCount drops by one, and every
// other reference keeps pointing at the same group (users' group bits and the Apply To indexes of
// later groups move down with it). What referred to the deleted group then applies to no outlet
// or group: the user leaves it, events and AutoPing entries get no target.
void DeleteGroup(ConfigImage& image, int slot);

}  // namespace RecordLists
