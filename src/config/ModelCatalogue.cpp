/*
 * Holds the table of models and writes a new configuration into a ConfigImage, one section per
 * helper. MakeNewConfiguration runs the template first, then stores the model's text as the device
 * name, then the values that depend on the model. The helpers share no state but the image they
 * are handed. Sections that must start empty are zeroed before their first field is set, so that
 * order has to stay.
 */
#include "config/ModelCatalogue.h"

#include <algorithm>
#include <iterator>

#include "core/VtrError.h"

namespace {

// clang-format off
const ModelInfo kModels[kModelCount] = {
    {0,  "Vtr-U15",    1, false, 15.0f},
    {1,  "Vtr-U15-M",  1, true,  15.0f},
    {2,  "Vtr-2U15",   2, false, 15.0f},
    {3,  "Vtr-2U15-M", 2, true,  15.0f},
    {4,  "Vtr-U20",    1, false, 20.0f},
    {5,  "Vtr-U20-M",  1, true,  20.0f},
    {6,  "Vtr-2U20",   2, false, 20.0f},
    {7,  "Vtr-2U20-M", 2, true,  20.0f},
    // The E10 models are rated like the U15 ones.
    {8,  "Vtr-E10",    1, false, 15.0f},
    {9,  "Vtr-E10-M",  1, true,  15.0f},
    {10, "Vtr-2E10",   2, false, 15.0f},
    {11, "Vtr-2E10-M", 2, true,  15.0f},
    {12, "Vtr-E20",    1, false, 20.0f},
    {13, "Vtr-E20-M",  1, true,  20.0f},
    {14, "Vtr-2E20",   2, false, 20.0f},
    {15, "Vtr-2E20-M", 2, true,  20.0f},
};
// clang-format on

const QString kNoAddress = QStringLiteral("0.0.0.0");

void zero(quint8* from, int length) {
    std::fill_n(from, length, quint8{0});
}

// Clears the section in full, unused record slots included, so it has to run before any field of
// that section is set.
void zeroSection(ConfigImage& image, int number) {
    const SectionDef& s = Section(number);
    zero(image.data() + s.offset, s.length);
}

// A text that fills its whole field: the characters, then zero bytes to the end.
void putWholeText(quint8* recordBase, const FieldDef& field, const QString& text) {
    zero(recordBase + field.offset, field.size);
    Bytes::writeText(recordBase + field.offset, field.size, text);
}

void applyDevice(ConfigImage& image) {
    ConfigImage::DeviceView device = image.device();
    device.setCycleTime(10);
    device.setDelayTime(1);
    device.setCountryCode(181);
    device.setUploadEnable(1);
    device.setConsoleTimeout(120);
    device.setBaudRate(115200);
}

void applyOutlets(ConfigImage& image) {
    // Outlets are numbered from 1 in the image's accessor, unlike users, managers and AutoPing
    // entries, which start at 0. The loop therefore includes recordCount itself.
    for (int k = 1; k <= Section(kOutletsSection).recordCount; ++k) {
        ConfigImage::OutletView outlet = image.outlet(k);
        outlet.setName(QStringLiteral("Outlet%1").arg(k));
        outlet.setInitialState(1);  // "Last"
        // The field's offset counts from the start of the record, so the base is the outlet's own
        // bytes. Fields of unrepeated sections are written with image.data() as the base instead.
        putWholeText(outlet.bytes(), OutletFields::pingAddress, kNoAddress);
        outlet.setPingAction(0);
        outlet.setPingFrequency(10);
        outlet.setPingCount(3);
    }
}

void applyUsers(ConfigImage& image, const InstallationSettings& settings) {
    // Removes earlier users with their passwords, so that the slots behind the administrator hold
    // nothing.
    zeroSection(image, kUsersSection);
    // The count must match the slots filled below: slot 0 is the only user in use.
    image.header().setUserCount(1);
    ConfigImage::UserView admin = image.user(0);
    putWholeText(admin.bytes(), UserFields::name, settings.templateAdminName);
    admin.setOutletMask(0xFF);
    // Bit i stands for group slot i. All bits are set although no group exists yet, so the
    // administrator already belongs to a group added later in one of these slots.
    admin.setGroupMask(0xFF);
    admin.setRole(1);  // "Admin"
    putWholeText(admin.bytes(), UserFields::password, settings.templateAdminPassword);
}

void applyGroups(ConfigImage& image) {
    // Resetting the count alone would not do: the Apply To list finds groups by their names in all
    // slots, so old names would still show up there.
    zeroSection(image, kGroupsSection);
    image.header().setGroupCount(0);
}

void applyIpAddress(ConfigImage& image) {
    ConfigImage::IpAddressView ip = image.ipAddress();
    ip.setMode(2);  // "DHCP"
    // The fixed addresses are stored even though the mode is DHCP.
    putWholeText(image.data(), IpAddressFields::address, QStringLiteral("192.168.0.254"));
    putWholeText(image.data(), IpAddressFields::netmask, QStringLiteral("255.255.255.0"));
    putWholeText(image.data(), IpAddressFields::gatewayAddress, kNoAddress);
}

void applyServers(ConfigImage& image) {
    image.webServer().setEnabled(1);
    image.webServer().setPort(80);
    image.webServer().setSsl(0);
    image.telnetServer().setEnabled(1);
    image.telnetServer().setPort(23);
}

void applySnmpAgent(ConfigImage& image, const InstallationSettings& settings) {
    putWholeText(image.data(), SnmpAgentFields::communityRead, settings.templateReadCommunity);
    putWholeText(image.data(), SnmpAgentFields::communityWrite, settings.templateWriteCommunity);
    for (int m = 0; m < SnmpAgentFields::managers.count; ++m) {
        SnmpManagerViewT<quint8> manager = image.snmpAgent().manager(m);
        putWholeText(manager.bytes(), SnmpManagerFields::address, kNoAddress);
        manager.setEnabled(0);
    }
}

void applyEmail(ConfigImage& image) {
    // Zeroing comes first, as it would wipe the two values set below.
    zeroSection(image, kEmailSection);
    image.email().setRetryPause(10);
    image.email().setEnabled(0);
}

void applyTime(ConfigImage& image, const InstallationSettings& settings, const QDateTime& now) {
    putWholeText(image.data(), TimeFields::server, settings.templateTimeServer);
    ConfigImage::TimeView time = image.time();
    time.setEnabled(1);
    time.setZone(-4);
    // The clock fields are taken from local time, whatever time specification the caller's value
    // has.
    const QDateTime local = now.toLocalTime();
    time.setHour(static_cast<quint16>(local.time().hour()));
    time.setMinute(static_cast<quint16>(local.time().minute()));
    time.setDay(static_cast<quint16>(local.date().day()));
    time.setMonth(static_cast<quint16>(local.date().month()));
    // The image holds the full year here, e.g. 2025, the same form TimeAfterDownload produces.
    time.setYear(static_cast<quint16>(local.date().year()));
}

void applyAutoPing(ConfigImage& image) {
    for (int e = 0; e < Section(kAutoPingSection).recordCount; ++e) {
        ConfigImage::AutoPingView entry = image.autoPing(e);
        entry.setAddress(QStringLiteral("192.168.0.%1").arg(e + 1));
        entry.setAction(0);  // "None"
        entry.setFrequency(2);
        entry.setFailCount(3);
        entry.setApplyTo(-1);  // nothing selected
    }
}

}  // namespace

const ModelInfo& ModelByTag(int tag) {
    // The tag is used directly as the row index, so row n of the table must carry tag n. A new
    // model needs the next tag and a larger kModelCount.
    if (tag < 0 || tag >= kModelCount)
        throw AssertionFailure(QStringLiteral("No model with tag %1.").arg(tag));
    return kModels[tag];
}

const ModelInfo* FindModel(const QString& text) {
    const auto* found =
        std::find_if(std::begin(kModels), std::end(kModels),
                     [&](const ModelInfo& m) { return text == QLatin1String(m.text); });
    // The result points into the static table: it stays valid for the whole run and must not be
    // deleted.
    return found == std::end(kModels) ? nullptr : found;
}

void ApplyTemplate(ConfigImage& image, const InstallationSettings& settings, const QDateTime& now) {
    applyDevice(image);
    applyOutlets(image);
    applyUsers(image, settings);
    applyGroups(image);
    applyIpAddress(image);
    applyServers(image);
    applySnmpAgent(image, settings);
    applyEmail(image);
    applyTime(image, settings, now);
    // Zeros are the whole default for these two sections. For timed events they also mean empty
    // names, which marks every slot as free.
    zeroSection(image, kSyslogSection);
    zeroSection(image, kTimedEventsSection);
    applyAutoPing(image);
}

void ApplyModel(ConfigImage& image, int inputCount, bool modem, float rating) {
    // Clears from the first byte of the image, so this relies on the version text starting at
    // offset 0.
    zero(image.data(), VersionField::text.size);
    image.setVersionText(QString::fromLatin1(ConfigImage::kCurrentVersion));
    image.header().setCurrentRating(rating);
    // Both inputs get the rating as their high alarm, even on a model with one input: for
    // "Vtr-U20" the rating and both alarms become 20.0.
    image.device().setMainAHigh(rating);
    image.device().setMainBHigh(rating);
    image.header().setInputCount(static_cast<quint8>(inputCount));
    image.header().setModemFitted(modem ? 1 : 0);
}

void MakeNewConfiguration(ConfigImage& image, const ModelInfo& model,
                          const InstallationSettings& settings, const QDateTime& now) {
    ApplyTemplate(image, settings, now);
    putWholeText(image.data(), DeviceFields::name, QString::fromLatin1(model.text));
    ApplyModel(image, model.inputCount, model.modem, model.rating);
}
