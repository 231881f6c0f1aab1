// Device list stores: load whatever a file holds, then edit it and load it again.
#include <QFile>

#include "FuzzSupport.h"
#include "core/VtrError.h"
#include "devices/DeviceStore.h"

namespace {

// Compares raw bytes slot by slot, so order matters and a difference counts even where no getter
// would show it. Two empty lists are equal.
bool sameRecords(const TVtrArray& a, const TVtrArray& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].bytes() != b[i].bytes())
            return false;
    }
    return true;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    FuzzCheck(file.open(QIODevice::ReadOnly), "the store reads");
    return file.readAll();
}

// Uses a new DeviceStore, so the records come from the file and not from anything the edited store
// still holds in memory.
TVtrArray loadAgain(const QString& path) {
    DeviceStore store;
    FuzzCheck(store.OpenDeviceStoreForReading(path), "the edited store opens");
    return store.LoadDeviceStore();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Larger stores are refused unread; that rule has tests of its own.
    if (size > 64 * DeviceStore::kSlotSize + DeviceStore::kSlotSize - 1)
        return 0;
    FuzzStartQt();
    const QByteArray plain = FuzzBytes(data, size);
    const QString path =
        FuzzWriteFile(QStringLiteral("list.vtrData"), FuzzEncrypted(plain, DeviceStore::kSlotSize));
    DeviceStore store;
    FuzzCheck(store.OpenDeviceStore(path), "a small store opens");
    try {
        const TVtrArray loaded = store.LoadDeviceStore();
        // Integer division drops a partial slot at the end: 2 * kSlotSize + 5 bytes count as 2
        // slots, and fewer than kSlotSize bytes as none.
        const int slotCount = static_cast<int>(size) / DeviceStore::kSlotSize;
        FuzzCheck(static_cast<int>(loaded.size()) == slotCount && store.count() == slotCount,
                  "one record per whole slot");
        for (int i = 0; i < slotCount; ++i) {
            FuzzCheck(loaded[static_cast<size_t>(i)].index() == i, "a record knows its slot");
            loaded[static_cast<size_t>(i)].name();
            loaded[static_cast<size_t>(i)].ipText();
            loaded[static_cast<size_t>(i)].password();
        }
        // front() needs a non-empty list. Any index from 0 up passes, because fuzzed slots may
        // share an identity and the match need not be slot 0.
        if (slotCount > 0)
            FuzzCheck(store.FindDevice(loaded.front().identity()) >= 0,
                      "a stored identity is found");

        DeviceRecord added;
        added.setName(QStringLiteral("Added"));
        added.setIpText(QStringLiteral("127.0.0.9"));
        // Such a store still loads, but the append has to throw FileError and leave the file byte
        // for byte as it was.
        if (!store.formatProblem().isEmpty()) {
            // Bytes that do not begin with a record are no list to write into.
            const QByteArray before = fileBytes(path);
            bool refused = false;
            try {
                store.AppendDevice(added);
            } catch (const FileError&) {
                refused = true;
            }
            FuzzCheck(refused && fileBytes(path) == before, "what is no list stays unchanged");
            return 0;
        }
        store.AppendDevice(added);
        FuzzCheck(store.count() == slotCount + 1, "an appended record takes a slot");
        // One slot goes again, so the count returns to slotCount and the added record stays last.
        // With 3 slots, [a, b, c, Added] becomes [Changed, c, Added]; with 1 slot, the changed
        // record itself is deleted and [Added] remains.
        if (slotCount > 0) {
            DeviceRecord changed = store.ReadDevice(0);
            changed.setName(QStringLiteral("Changed"));
            store.WriteDevice(0, changed);
            store.DeleteDevice(slotCount > 1 ? 1 : 0);
            FuzzCheck(store.count() == slotCount, "a deleted slot goes");
        }
        const TVtrArray edited = store.LoadDeviceStore();
        // store is still open here, so its edits must already be in the file when the second store
        // reads it.
        FuzzCheck(sameRecords(edited, loadAgain(path)), "what was written reads back");
        FuzzCheck(edited.back().name() == QStringLiteral("Added"), "the added record is last");
    } catch (const FileError&) {
        // The one expected refusal is caught further in, so a FileError arriving here is a
        // failure.
        FuzzCheck(false, "a small store loads and takes edits");
    }
    return 0;
}
