#pragma once

#include <QByteArray>

#include "config/ConfigImage.h"

// The few places where a section's bytes differ between the device and the image. All other
// sections travel unchanged in both directions.
namespace WireMapping {

// Download: the device counts years from 1900, the image holds the full year.
void TimeAfterDownload(ConfigImage& image);

// Download: a timed event's Apply To index is one lower on the device for the outlets; values
// that would become 8 or more stay as received (so 0..6 -> 1..7, 7 stays, 255 -> 0).
void TimedEventAfterDownload(ConfigImage& image, int slot);

// Upload: the record as sent, with its year counted from 2000 instead of 1900. The image itself
// is not changed.
QByteArray TimedEventForUpload(const ConfigImage& image, int slot);

// Upload: a user record carries its own slot number.
void UserBeforeUpload(ConfigImage& image, int slot);

}  // namespace WireMapping
