#include "config/FileConversion.h"

#include <algorithm>
#include <iterator>

#include "core/VtrError.h"

namespace {

const LayoutSegment kCurrent[] = {{0, ConfigImage::kSize, 0}};

// Layout 1.30 lacks the last three bytes of the Email section (retryPause, enabled).
const LayoutSegment k130[] = {
    {0, 2945, 0},
    {2945, 894, 2948},
};

// The early layout also lacks the Header's last six bytes and the whole AutoPing section, and
// its version text has no place in the image (the conversion leaves the version empty).
const LayoutSegment kEarly[] = {
    {11, 8, 11},        // Header: currentRating .. groupCount
    {19, 47, 25},       // Device
    {66, 328, 72},      // Outlets
    {394, 1968, 400},   // Users
    {2362, 176, 2368},  // Groups
    {2538, 49, 2544},   // IP Address
    {2587, 4, 2593},    // Web Server
    {2591, 3, 2597},    // Telnet Server
    {2594, 134, 2600},  // SNMP Agent
    {2728, 211, 2734},  // Email without retryPause and enabled
    {2939, 29, 2948},   // Time
    {2968, 17, 2977},   // Syslog
    {2985, 496, 2994},  // Timed Events
};
constexpr int kEarlyOutlets = 66;

void requireLength(const QByteArray& plaintext, FileLayout layout) {
    if (plaintext.size() < RequiredPlaintextLength(layout))
        throw FileError(QString::fromLatin1(FileLayouts::kReadBeyondEnd));
}

void copySegments(const QByteArray& plaintext, FileLayout layout, ConfigImage& image) {
    int count = 0;
    const LayoutSegment* segments = LayoutSegments(layout, &count);
    for (int i = 0; i < count; ++i)
        std::copy_n(plaintext.constData() + segments[i].from, segments[i].length,
                    image.data() + segments[i].to);
}

// Old layouts had no retry pause or on/off switch for mail; these are the values that matched
// their behaviour.
void setMissingEmailFields(ConfigImage& image) {
    image.email().setRetryPause(10);
    image.email().setEnabled(0);
}

}  // namespace

FileLayout LayoutOfVersion(const QString& versionText) {
    if (versionText == QLatin1String(ConfigImage::kCurrentVersion))
        return FileLayout::Current;
    if (versionText == QLatin1String("1.30"))
        return FileLayout::Layout130;
    return FileLayout::Early;
}

int RequiredPlaintextLength(FileLayout layout) {
    switch (layout) {
        case FileLayout::Current:
            return ConfigImage::kSize;
        case FileLayout::Layout130:
            return Layout130::kImageSize;
        case FileLayout::Early:
            return FileLayouts::kEarlyImageSize;
    }
    throw AssertionFailure(QStringLiteral("Unknown file layout."));
}

QString LayoutName(FileLayout layout) {
    switch (layout) {
        case FileLayout::Current:
            return QString::fromLatin1(ConfigImage::kCurrentVersion);
        case FileLayout::Layout130:
            return QStringLiteral("1.30");
        case FileLayout::Early:
            return QStringLiteral("early");
    }
    throw AssertionFailure(QStringLiteral("Unknown file layout."));
}

const LayoutSegment* LayoutSegments(FileLayout layout, int* count) {
    switch (layout) {
        case FileLayout::Current:
            *count = static_cast<int>(std::size(kCurrent));
            return kCurrent;
        case FileLayout::Layout130:
            *count = static_cast<int>(std::size(k130));
            return k130;
        case FileLayout::Early:
            *count = static_cast<int>(std::size(kEarly));
            return kEarly;
    }
    throw AssertionFailure(QStringLiteral("Unknown file layout."));
}

int ImageOffsetOf(FileLayout layout, int offset) {
    int count = 0;
    const LayoutSegment* segments = LayoutSegments(layout, &count);
    for (int i = 0; i < count; ++i) {
        if (offset >= segments[i].from && offset < segments[i].from + segments[i].length)
            return segments[i].to + (offset - segments[i].from);
    }
    return -1;
}

void ConvertFrom130(const QByteArray& plaintext, ConfigImage& image) {
    requireLength(plaintext, FileLayout::Layout130);
    copySegments(plaintext, FileLayout::Layout130, image);
    setMissingEmailFields(image);
}

void ConvertFromEarly(const QByteArray& plaintext, ConfigImage& image) {
    requireLength(plaintext, FileLayout::Early);
    std::fill_n(image.data(), 14, quint8{0});
    copySegments(plaintext, FileLayout::Early, image);
    setMissingEmailFields(image);

    // The early layout kept AutoPing per outlet; each outlet's settings become the entry that
    // applies to that outlet.
    const auto* old = reinterpret_cast<const quint8*>(plaintext.constData());
    const SectionDef& outlets = Section(kOutletsSection);
    for (int i = 0; i < outlets.recordCount; ++i) {
        const OutletViewT<const quint8> outlet(old, kEarlyOutlets + i * outlets.recordSize);
        ConfigImage::AutoPingView entry = image.autoPing(i);
        std::copy_n(outlet.bytes() + OutletFields::pingAddress.offset,
                    OutletFields::pingAddress.size, entry.bytes() + AutoPingFields::address.offset);
        entry.setAction(outlet.pingAction());
        entry.setFrequency(static_cast<qint16>(outlet.pingFrequency()));
        entry.setFailCount(outlet.pingCount());
        if (outlet.pingAction() != 0)
            entry.setApplyTo(static_cast<qint16>(i));
    }
    for (int i = outlets.recordCount; i < Section(kAutoPingSection).recordCount; ++i) {
        image.autoPing(i).setFrequency(10);
        image.autoPing(i).setFailCount(3);
    }
}
