/*
 * Turns a configuration image into JSON, into indented text or into a list of differences, driven
 * by the section and field tables. The JSON is built by recursion, so it nests like the layout;
 * the text and the differences share a walker that flattens nested records into paths and hands
 * each value field to a callback. In all three, jsonValue and textValue decode a field, format
 * floats and mask passwords. The images are only read, and nothing is kept between calls.
 */
#include "config/ImageDescription.h"

#include <QJsonArray>
#include <QTextStream>
#include <cmath>
#include <cstring>
#include <functional>

#include "core/Bytes.h"

namespace {

// The same eight characters for every password, so not even its length shows.
const QString kMask = QStringLiteral("********");

// The shortest decimal text that reads back as the same float.
QString floatText(float value) {
    // NaN equals nothing, itself included, so the round-trip test below could never succeed for
    // it.
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // Six digits are enough for 0.1, and 'g' drops trailing zeros, so it stays "0.1". 16777216
    // fails at six and seven digits (1.67772e+07 reads back as 16777200) and passes at eight.
    for (int precision = 6; precision < 9; ++precision) {
        const QString text = QString::number(static_cast<double>(value), 'g', precision);
        if (text.toFloat() == value)
            return text;
    }
    // Nine significant digits identify every finite float, so this last try needs no check.
    return QString::number(static_cast<double>(value), 'g', 9);
}

}  // namespace

// Texts come from files and devices: anything that could steer a terminal is escaped.
QString QuotedText(const QString& text) {
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (Bytes::isControl(c)) {
            // At least two hex digits, filled with zeros: code 7 becomes \x07.
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out + QLatin1Char('"');
}

namespace {

bool masked(const SectionDef& section, const FieldDef& field, bool showSecrets) {
    return !showSecrets && IsSecretField(section, field);
}

// `section` is null for the version text, which is therefore never masked. Callers must take
// Records fields apart themselves, because ReadField throws for them.
QJsonValue jsonValue(const SectionDef* section, const FieldDef& field, const quint8* base,
                     bool showSecrets) {
    const QVariant value = ReadField(base, field);
    switch (field.type) {
        case FieldType::Float32: {
            const float f = Bytes::get<float>(base + field.offset);
            // JSON has no NaN or infinity, so both become null; textValue still tells them apart.
            if (!std::isfinite(f))
                return QJsonValue(QJsonValue::Null);
            // The detour through the shortest text keeps widening noise out: 0.1f turned directly
            // into a double would print as 0.10000000149011612.
            return floatText(f).toDouble();
        }
        case FieldType::Text: {
            const QString text = value.toString();
            if (section && !text.isEmpty() && masked(*section, field, showSecrets))
                return kMask;
            return text;
        }
        case FieldType::Bytes:
            return QString::fromLatin1(value.toByteArray().toHex());
        case FieldType::UInt32:
            // An unsigned 32-bit value can exceed the range of int, while a double holds each of
            // them exactly.
            return static_cast<double>(value.toULongLong());
        default:
            return value.toInt();
    }
}

// The text counterpart of jsonValue, with the same masking rule. The mask goes out without quotes,
// so it differs from a password that really consists of eight asterisks.
QString textValue(const SectionDef* section, const FieldDef& field, const quint8* base,
                  bool showSecrets) {
    switch (field.type) {
        case FieldType::Float32:
            return floatText(Bytes::get<float>(base + field.offset));
        case FieldType::Text: {
            const QString text = ReadField(base, field).toString();
            if (section && !text.isEmpty() && masked(*section, field, showSecrets))
                return kMask;
            return QuotedText(text);
        }
        case FieldType::Bytes:
            return QString::fromLatin1(ReadField(base, field).toByteArray().toHex());
        default:
            return ReadField(base, field).toString();
    }
}

QJsonObject recordObject(const SectionDef& section, const RecordDef& record, const quint8* base,
                         bool showSecrets) {
    // QJsonObject sorts its keys, so the table's field order is lost here; only arrays keep their
    // order.
    QJsonObject object;
    for (int f = 0; f < record.fieldCount; ++f) {
        const FieldDef& field = record.fields[f];
        const QLatin1String name(field.name);
        if (field.type == FieldType::Records) {
            QJsonArray records;
            // Nested offsets count from the nested record's own start. For SNMP manager 2 that is
            // 2666 + 2 * 17 = 2700, which puts its `enabled` at 2716.
            for (int r = 0; r < field.count; ++r)
                records.append(recordObject(section, *field.records,
                                            base + field.offset + r * field.size, showSecrets));
            object.insert(name, records);
        } else {
            object.insert(name, jsonValue(&section, field, base, showSecrets));
        }
    }
    return object;
}

// Calls visit(path, section, field, base) for every value field of the image in image order;
// base is where the field's offsets count from. The version text comes first, without section.
using Visitor =
    std::function<void(const QString&, const SectionDef*, const FieldDef&, const quint8*)>;

// Goes depth first in table order. `prefix` must bring its own trailing dot: "snmpAgent." grows to
// "snmpAgent.managers[2]." for the nested record, and its fields only append their names.
void walkRecord(const SectionDef& section, const RecordDef& record, const quint8* base,
                const QString& prefix, const Visitor& visit) {
    for (int f = 0; f < record.fieldCount; ++f) {
        const FieldDef& field = record.fields[f];
        const QString path = prefix + QLatin1String(field.name);
        if (field.type == FieldType::Records) {
            for (int r = 0; r < field.count; ++r)
                walkRecord(section, *field.records, base + field.offset + r * field.size,
                           path + QStringLiteral("[%1].").arg(r), visit);
        } else {
            visit(path, &section, field, base);
        }
    }
}

void walkImage(const ConfigImage& image, const Visitor& visit) {
    visit(QLatin1String(VersionField::text.name), nullptr, VersionField::text, image.data());
    for (int number = kFirstSection; number <= kLastSection; ++number) {
        const SectionDef& s = Section(number);
        for (int r = 0; r < s.recordCount; ++r) {
            QString prefix = QLatin1String(s.codeName);
            // Only repeated sections get an index, hence "users[0].password" but "device.name".
            if (s.repeated())
                prefix += QStringLiteral("[%1]").arg(r);
            walkRecord(s, s.layout, image.data() + s.recordBase(r), prefix + QLatin1Char('.'),
                       visit);
        }
    }
}

// Comparing bytes makes two NaNs with the same bits equal and 0.0 different from -0.0. Texts are
// decoded first, so leftovers behind the terminating zero do not count as a change.
bool sameValue(const FieldDef& field, const quint8* first, const quint8* second) {
    if (field.type == FieldType::Text)
        return ReadField(first, field) == ReadField(second, field);
    return std::memcmp(first + field.offset, second + field.offset,
                       static_cast<size_t>(field.size)) == 0;
}

}  // namespace

bool IsSecretField(const SectionDef& section, const FieldDef& field) {
    // Compares the characters of the name, so the one constant from UserFields also matches the
    // Email section's field of the same name.
    const bool password = std::strcmp(field.name, UserFields::password.name) == 0;
    return password && (section.number == kUsersSection || section.number == kEmailSection);
}

QJsonObject DescribeImage(const ConfigImage& image, bool showSecrets) {
    QJsonObject object;
    object.insert(QLatin1String(VersionField::text.name), image.versionText());
    for (int number = kFirstSection; number <= kLastSection; ++number) {
        const SectionDef& s = Section(number);
        if (!s.repeated()) {
            // Fields of a single-record section count from the start of the image, so the base is
            // the image itself and not the section's offset.
            object.insert(QLatin1String(s.codeName),
                          recordObject(s, s.layout, image.data(), showSecrets));
            continue;
        }
        QJsonArray records;
        for (int r = 0; r < s.recordCount; ++r)
            records.append(recordObject(s, s.layout, image.data() + s.recordBase(r), showSecrets));
        object.insert(QLatin1String(s.codeName), records);
    }
    return object;
}

QString DescribeImageText(const ConfigImage& image, bool showSecrets) {
    QString text;
    QTextStream out(&text);
    out << "Version: " << QuotedText(image.versionText()) << "\n";
    for (int number = kFirstSection; number <= kLastSection; ++number) {
        const SectionDef& s = Section(number);
        for (int r = 0; r < s.recordCount; ++r) {
            out << "\n" << s.title;
            if (s.repeated())
                out << "[" << r << "]";
            out << "\n";
            // The prefix is empty because the heading already names the section and record; a
            // nested field still shows as "managers[2].enabled".
            walkRecord(s, s.layout, image.data() + s.recordBase(r), QString(),
                       [&](const QString& path, const SectionDef* section, const FieldDef& field,
                           const quint8* base) {
                           out << "  " << path << ": "
                               << textValue(section, field, base, showSecrets) << "\n";
                       });
        }
    }
    // Whatever the stream still buffers has to reach the string before it is returned.
    out.flush();
    return text;
}

QVector<FieldDifference> DiffImages(const ConfigImage& first, const ConfigImage& second,
                                    bool showSecrets) {
    QVector<FieldDifference> differences;
    // Both walks visit the same fields in the same order; the second image's bases are found
    // by the distance from the first image's start.
    walkImage(first, [&](const QString& path, const SectionDef* section, const FieldDef& field,
                         const quint8* base) {
        // For users[1] the distance is 400 + 123 = 523, and for a single-record section it is 0.
        // This works because both images share one layout.
        const quint8* other = second.data() + (base - first.data());
        if (sameValue(field, base, other))
            return;
        // The comparison ran on the unmasked data, so a changed password is still listed, though
        // both sides may read "********".
        differences.append({path, jsonValue(section, field, base, showSecrets),
                            jsonValue(section, field, other, showSecrets),
                            textValue(section, field, base, showSecrets),
                            textValue(section, field, other, showSecrets)});
    });
    return differences;
}
