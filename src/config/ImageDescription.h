#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVector>

#include "config/ConfigImage.h"
#include "config/ImageLayout.h"

// An image told field by field, by the names of the section and field tables: for people as
// text, for programs as JSON, and as the differences between two images. Every field of the
// layout appears, free slots and reserved bytes (as hex) included.
//
// Passwords (the users' and the mail server's) are masked as "********" unless showSecrets is
// set; an empty one shows as empty.

// True for a field that holds a password.
bool IsSecretField(const SectionDef& section, const FieldDef& field);

// {"version": "...", "header": {...}, "outlets": [{...}, ...], "snmpAgent": {"managers": [...]}}:
// sections by codeName, repeated sections as arrays, fields by their names.
QJsonObject DescribeImage(const ConfigImage& image, bool showSecrets);

// The same as lines "field: value" under a heading per section or record ("Users[3]").
QString DescribeImageText(const ConfigImage& image, bool showSecrets);

// A text in double quotes, with quotes, backslashes and control characters escaped ("\x1b").
QString QuotedText(const QString& text);

struct FieldDifference {
    QString path;  // "version", "device.name", "users[0].password", "snmpAgent.managers[2].enabled"
    QJsonValue first;  // as DescribeImage gives it
    QJsonValue second;
    QString firstText;  // as DescribeImageText gives it
    QString secondText;
};

// The fields whose values differ, in image order. Texts compare up to their terminating zero
// (the bytes behind it mean nothing); all other fields compare byte for byte.
QVector<FieldDifference> DiffImages(const ConfigImage& first, const ConfigImage& second,
                                    bool showSecrets);
