#pragma once

#include <QByteArray>
#include <QString>

#include "config/ConfigImage.h"

// The three layouts a configuration file's plaintext can have, told apart only by the version
// text, and how the two older ones become a layout 1.60 image.
enum class FileLayout { Current, Layout130, Early };

namespace FileLayouts {
constexpr int kEarlyImageSize = 3481;
// The refusal of a plaintext shorter than its layout, as the user sees it.
inline constexpr const char* kReadBeyondEnd = "Read beyond end of file";
}  // namespace FileLayouts

// "1.60" -> Current, "1.30" -> Layout130, anything else -> Early.
FileLayout LayoutOfVersion(const QString& versionText);
// How many plaintext bytes a file of the layout must hold: 3842, 3839 or 3481.
int RequiredPlaintextLength(FileLayout layout);
// "1.60", "1.30" or "early".
QString LayoutName(FileLayout layout);

// One run of bytes that a layout's plaintext holds at `from` and a 1.60 image at `to`.
struct LayoutSegment {
    int from;
    int length;
    int to;
};

// The runs of a layout, in plaintext order; together they are everything of the plaintext that
// reaches the image (the early layout's version text reaches nothing).
const LayoutSegment* LayoutSegments(FileLayout layout, int* count);
// Where plaintext byte `offset` of the layout lands in a 1.60 image; -1 when nowhere.
int ImageOffsetOf(FileLayout layout, int offset);

// Fill `image` from an old file's plaintext. Bytes the old layout does not hold keep the image's
// previous values, except those the conversion sets. Throw FileError "Read beyond end of file"
// when the plaintext is shorter than its layout, before anything changes.
void ConvertFrom130(const QByteArray& plaintext, ConfigImage& image);
void ConvertFromEarly(const QByteArray& plaintext, ConfigImage& image);
