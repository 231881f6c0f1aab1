// Writes the fuzz targets' starting corpora: one folder per target under the folder given, each
// holding a few well-formed inputs made by the program's own encoders, so that the fuzzer starts
// from what devices, files and users really produce.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <functional>
#include <vector>

#include "config/ConfigFile.h"
#include "config/FileConversion.h"
#include "config/ModelCatalogue.h"
#include "crypto/BlockCipher.h"
#include "devices/DeviceRecord.h"
#include "devices/DeviceStore.h"
#include "protocol/Protocol.h"
#include "sim/DeviceModel.h"
#include "sim/DeviceSpec.h"

namespace {

using Seeds = std::vector<QByteArray>;

// The file is taken by value, so decrypting in place leaves the caller's bytes as they were.
QByteArray plaintextOf(QByteArray file) {
    DecryptBuffer(reinterpret_cast<quint8*>(file.data()), static_cast<qint32>(file.size()));
    return file;
}

ConfigImage newImage() {
    ConfigImage image;
    MakeNewConfiguration(image, ModelByTag(3), InstallationSettings::current());
    return image;
}

// Read from the same settings that newImage() builds its configuration from.
Protocol::Credentials admin() {
    const InstallationSettings& s = InstallationSettings::current();
    return {s.templateAdminName, s.templateAdminPassword};
}

Seeds statusReplies() {
    QCoreApplication::processEvents();
    DeviceModel model(ModelDeviceConfig(QStringLiteral("0")));
    Protocol::StatusReply refused;
    refused.result = 1;
    const QByteArray full = Protocol::EncodeStatusReply(model.status());
    // Cuts at 17 and 2 bytes give replies that break off early; the last seed is just the first
    // byte of a refusal.
    return {full, full.left(17), full.left(2), Protocol::EncodeStatusReply(refused).left(1)};
}

Seeds resultCodes() {
    // The single byte at the end is one short of a code, so the refusing path has a seed too.
    return {Protocol::EncodeResultCode(0), Protocol::EncodeResultCode(1),
            Protocol::EncodeResultCode(3), QByteArray(1, '\0')};
}

Seeds discoveryReplies() {
    Protocol::DiscoveryReply reply;
    reply.name = QStringLiteral("Rack 2");
    reply.address = QStringLiteral("127.0.0.5");
    reply.identity.bytes = {0x02, 0x56, 0, 5, 0x33, 0x5B};
    const QByteArray encoded = Protocol::EncodeDiscoveryReply(reply);
    // Besides the plain reply there is one with 8 extra bytes, one of 42 bytes, which is one below
    // the 43 under which the target expects no reply, and a hello for the IsHello() call.
    return {encoded, encoded + QByteArray(8, 'x'), encoded.left(42), Protocol::BuildHello()};
}

// Each seed starts with the byte that tells the target its form: 1 for plaintext requests that the
// target frames itself, 0 for bytes already framed. A seed must stay within the target's limit of
// 16 * 1024 bytes, form byte included, or it is dropped unread. The target also stops after 64
// requests, so requests added beyond that would not be handled.
Seeds simRequests() {
    const Protocol::Credentials who = admin();
    const ConfigImage image = newImage();
    // A copy that may be changed, for BuildUserUpload(); the other builders work from the const
    // image.
    ConfigImage users = image;
    QByteArray session = QByteArray(1, '\1');
    session += Protocol::BuildStatusQuery(who);
    session += Protocol::BuildOutletCommand(who, Protocol::kActionOn, 0x05, 1, 2);
    QByteArray download = QByteArray(1, '\1');
    for (int section = 1; section <= 14; ++section)
        download += Protocol::BuildGetRequest(who, section, 0);
    QByteArray upload = QByteArray(1, '\1');
    upload += Protocol::BuildHeaderUpload(who, image);
    // Sections 1 and 4 are not in this list; the header and the users go through builders of their
    // own.
    for (int section : {2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14})
        upload += Protocol::BuildSectionUpload(who, image, section);
    upload += Protocol::BuildUserUpload(who, users, 0);
    upload += Protocol::BuildRebootRequest(who, image);
    // An even first byte means the target passes the rest on untouched, so the request has to be
    // framed here.
    QByteArray wire = QByteArray(1, '\0');
    wire += Protocol::FrameRequest(Protocol::BuildStatusQuery(who));
    // A well-formed status query under a made-up name and password leads the fuzzer to the
    // device's handling of unknown users.
    QByteArray stranger = QByteArray(1, '\1');
    stranger += Protocol::BuildStatusQuery({QStringLiteral("nobody"), QStringLiteral("x")});
    return {session, download, upload, wire, stranger};
}

Seeds configFiles() {
    ConfigImage image = newImage();
    const QByteArray current = plaintextOf(EncodeConfigFile(image));
    // Older files are imitated by cutting the current image to the older length and then
    // overwriting the version text. The new text has four characters like the one it replaces, so
    // nothing after it moves.
    QByteArray older = current.left(RequiredPlaintextLength(FileLayout::Layout130));
    older.replace(0, 4, "1.30");
    QByteArray early = current.left(FileLayouts::kEarlyImageSize);
    early.replace(0, 4, "1.00");
    return {current, older, early, current.left(40)};
}

Seeds deviceStores() {
    QByteArray two;
    for (int i = 0; i < 2; ++i) {
        DeviceRecord record;
        record.setName(QStringLiteral("Bar %1").arg(i + 1));
        record.setIpText(QStringLiteral("127.0.7.%1").arg(i + 1));
        record.setUserName(QStringLiteral("admin"));
        record.setPassword(QStringLiteral("secret"));
        DeviceIdentity identity;
        identity.bytes = {0x02, 0x56, 0, 7, 0, static_cast<quint8>(i + 1)};
        record.setIdentity(identity);
        two += record.toBytes();
    }
    // The variants are a store cut to one slot's length, one with a 10-byte tail, and an empty
    // one.
    return {two, two.left(DeviceStore::kSlotSize), two + QByteArray(10, 'z'), QByteArray()};
}

// The last file puts a foreign section first and then sets a port of 0, a value the settings
// target requires never to come out of a load.
Seeds settingsFiles() {
    return {QByteArray("[vtrtool]\ndevicePort = 23131\ndiscoveryAddress = 127.255.255.255\n"
                       "discoveryPort = 29191\nexchangeTimeoutMs = 3000\n"),
            QByteArray("; comment\n[vtrtool]\ncipherKeyText = \"ABCDEFGHIJKL\"\n"
                       "templateAdminName = admin\ntemplateTimeServer = 127.0.0.1\n"
                       "deviceListPath = lists/VtrList.vtrData\ndefaultUserName = ops\n"),
            QByteArray("[other]\nx = 1\n[vtrtool]\ndevicePort = 0\n")};
}

// Plain addresses stand beside near misses: a leading zero, three or five parts, a part above 255
// and no text at all. Two targets share this list.
Seeds addressTexts() {
    return {"192.168.0.1", "0.0.0.0",   "255.255.255.255", "01.2.3.4",
            "1.2.3",       "256.1.1.1", "1.2.3.4.5",       ""};
}

// Numbering starts at seed-1, and a file of the same name is overwritten. Running the tool again
// therefore refreshes its own seeds and leaves other files in the folder alone.
bool writeSeeds(const QDir& root, const char* target, const Seeds& seeds) {
    if (!root.mkpath(QString::fromLatin1(target)))
        return false;
    int n = 0;
    for (const QByteArray& seed : seeds) {
        QFile file(root.filePath(QStringLiteral("%1/seed-%2").arg(target).arg(++n)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(seed) != seed.size())
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Must exist before the seed makers run, since statusReplies() processes events.
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Usage: fuzz_seeds FOLDER\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    // Holds the functions, not their results, so each corpus is built only when its turn to be
    // written comes.
    const std::vector<std::pair<const char*, std::function<Seeds()>>> corpora = {
        {"fuzz_status_reply", statusReplies},       {"fuzz_result_code", resultCodes},
        {"fuzz_discovery_reply", discoveryReplies}, {"fuzz_sim_requests", simRequests},
        {"fuzz_config_file", configFiles},          {"fuzz_device_store", deviceStores},
        {"fuzz_settings", settingsFiles},           {"fuzz_address_text", addressTexts},
        {"fuzz_address_entry", addressTexts},
    };
    for (const auto& [target, make] : corpora) {
        // The first failure ends the program with 1; folders written before it stay.
        if (!writeSeeds(root, target, make())) {
            std::fprintf(stderr, "fuzz_seeds: cannot write into %s\n", argv[1]);
            return 1;
        }
    }
    return 0;
}
