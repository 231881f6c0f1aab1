/*
 * Moves raw bytes in and out of the fixed image by section and record number, while the typed
 * views in the header work on single fields of the same array. Section() supplies each offset and
 * length, and record access passes through CheckRecordIndex before any address is used.
 */
#include "config/ConfigImage.h"

#include <algorithm>

#include "core/VtrError.h"

void CheckRecordIndex(const char* what, int index, int count) {
    if (index < 0 || index >= count)
        throw AssertionFailure(
            QStringLiteral("%1 index %2 is outside 0..%3.")
                .arg(QLatin1String(what), QString::number(index), QString::number(count - 1)));
}

// Outlets count from 1 for callers, so outlet(0) arrives here as index -1 and throws; the message
// names the index, not the outlet number.
int ConfigImage::recordBase(int section, int index) {
    const SectionDef& s = Section(section);
    CheckRecordIndex(s.layout.name, index, s.recordCount);
    return s.recordBase(index);
}

// A saved file's 3856 plaintext bytes lose their last 14 here, the block padding.
ConfigImage ConfigImage::fromBytes(const QByteArray& bytes) {
    ConfigImage image;
    std::copy_n(bytes.constData(), std::min<qsizetype>(bytes.size(), kSize), image.bytes_.begin());
    return image;
}

QByteArray ConfigImage::toByteArray() const {
    return QByteArray(reinterpret_cast<const char*>(data()), kSize);
}

// The QByteArray holds its own copy, so later edits to the image don't change it.
QByteArray ConfigImage::section(int number) const {
    const SectionDef& s = Section(number);
    return QByteArray(reinterpret_cast<const char*>(data() + s.offset), s.length);
}

QByteArray ConfigImage::record(int number, int index) const {
    const SectionDef& s = Section(number);
    CheckRecordIndex(s.layout.name, index, s.recordCount);
    return QByteArray(reinterpret_cast<const char*>(data() + s.offset + index * s.recordSize),
                      s.recordSize);
}

void ConfigImage::setSection(int number, const QByteArray& bytes) {
    const SectionDef& s = Section(number);
    std::copy_n(bytes.constData(), std::min<qsizetype>(bytes.size(), s.length), data() + s.offset);
}

// A bad index throws before a byte is copied, leaving the image untouched.
void ConfigImage::setRecord(int number, int index, const QByteArray& bytes) {
    const SectionDef& s = Section(number);
    CheckRecordIndex(s.layout.name, index, s.recordCount);
    std::copy_n(bytes.constData(), std::min<qsizetype>(bytes.size(), s.recordSize),
                data() + s.offset + index * s.recordSize);
}

bool ConfigImage::sectionEquals(const ConfigImage& other, int number) const {
    const SectionDef& s = Section(number);
    return std::equal(data() + s.offset, data() + s.offset + s.length, other.data() + s.offset);
}

void ConfigImage::copySectionFrom(const ConfigImage& other, int number) {
    const SectionDef& s = Section(number);
    std::copy_n(other.data() + s.offset, s.length, data() + s.offset);
}
