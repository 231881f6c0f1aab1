/*
 * Converts the few fields that the device and the image hold differently, changing the image in
 * place except for an event upload, which works on a copy.
 */
#include "config/WireMapping.h"

namespace WireMapping {

void TimeAfterDownload(ConfigImage& image) {
    auto time = image.time();
    // Must run once per download: 125 becomes 2025, and a second call would add 1900 again.
    time.setYear(static_cast<quint16>(time.year() + 1900));
}

void TimedEventAfterDownload(ConfigImage& image, int slot) {
    auto event = image.timedEvent(slot);
    // The cast back to one byte makes 255 wrap to 0.
    const quint8 incremented = static_cast<quint8>(event.applyTo() + 1);
    if (incremented < 8)
        event.setApplyTo(incremented);
}

QByteArray TimedEventForUpload(const ConfigImage& image, int slot) {
    ConfigImage copy;
    copy.setRecord(kTimedEventsSection, slot, image.record(kTimedEventsSection, slot));
    auto event = copy.timedEvent(slot);
    event.setYear(static_cast<quint8>(event.year() - 100));
    return copy.record(kTimedEventsSection, slot);
}

void UserBeforeUpload(ConfigImage& image, int slot) {
    image.user(slot).setSlot(static_cast<quint8>(slot));
}

}  // namespace WireMapping
