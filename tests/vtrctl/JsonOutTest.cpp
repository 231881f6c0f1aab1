// The hosts' JSON reports are written by JsonOut, not by Qt's document classes: its text must be
// byte for byte what QJsonDocument::toJson writes for the same values, compact and indented.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

#include "fleet/JsonOut.h"

namespace {

// One value built both ways.
struct Pair {
    JsonOut ours;
    QJsonValue qt;
};

void expectSameText(const JsonOut& ours, const QJsonDocument& qt) {
    EXPECT_EQ(ours.toJson(true), qt.toJson(QJsonDocument::Compact));
    EXPECT_EQ(ours.toJson(false), qt.toJson(QJsonDocument::Indented));
}

TEST(JsonOut, WritesScalarsAsQtDoes) {
    const QString awkward = QString::fromUtf16(
        u"quote \" backslash \\ slash / controls \b\f\n\r\t \u0001\u001f del \u007f "
        u"latin \u00e9 euro \u20ac separator \u2028 pair \U0001F600");
    QString loneSurrogates = QStringLiteral("high ");
    loneSurrogates += QChar(0xd800);
    loneSurrogates += QStringLiteral(" low ");
    loneSurrogates += QChar(0xdc00);
    loneSurrogates += QChar(0xdbff);  // a high one at the end
    const Pair cases[] = {
        {JsonOut(), QJsonValue(QJsonValue::Null)},
        {JsonOut(true), QJsonValue(true)},
        {JsonOut(false), QJsonValue(false)},
        {JsonOut(0), QJsonValue(0)},
        {JsonOut(-17), QJsonValue(-17)},
        {JsonOut(static_cast<quint8>(255)), QJsonValue(255)},
        {JsonOut(std::numeric_limits<qint64>::max()),
         QJsonValue(std::numeric_limits<qint64>::max())},
        {JsonOut(std::numeric_limits<qint64>::min()),
         QJsonValue(std::numeric_limits<qint64>::min())},
        {JsonOut(0.1), QJsonValue(0.1)},
        {JsonOut(2.5), QJsonValue(2.5)},
        {JsonOut(-0.0), QJsonValue(-0.0)},
        {JsonOut(3.0), QJsonValue(3.0)},
        {JsonOut(1e6), QJsonValue(1e6)},
        {JsonOut(1e-7), QJsonValue(1e-7)},
        {JsonOut(1e15), QJsonValue(1e15)},
        {JsonOut(9007199254740992.0), QJsonValue(9007199254740992.0)},
        {JsonOut(1e16), QJsonValue(1e16)},
        {JsonOut(-1e21), QJsonValue(-1e21)},
        {JsonOut(1e300), QJsonValue(1e300)},
        {JsonOut(0.30000001192092896), QJsonValue(0.30000001192092896)},
        {JsonOut(std::nan("")), QJsonValue(std::nan(""))},
        {JsonOut(std::numeric_limits<double>::infinity()),
         QJsonValue(std::numeric_limits<double>::infinity())},
        {JsonOut(QString()), QJsonValue(QString())},
        {JsonOut(awkward), QJsonValue(awkward)},
        {JsonOut(loneSurrogates), QJsonValue(loneSurrogates)},
    };
    for (const Pair& c : cases) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{c.qt}).toJson(QJsonDocument::Compact).toStdString());
        // A document holds an object or an array: each value as a member and as an item.
        expectSameText(JsonOut::Object({{"value", c.ours}}),
                       QJsonDocument(QJsonObject{{QStringLiteral("value"), c.qt}}));
        expectSameText(JsonOut::Array({c.ours}), QJsonDocument(QJsonArray{c.qt}));
    }
}

TEST(JsonOut, SortsKeysNestsAndIndentsAsQtDoes) {
    // Inserted out of order, one key twice (the later value counts), capitals before small
    // letters, empty containers at every depth.
    JsonOut inner = JsonOut::Object({{"z", 1}, {"a", JsonOut::Array()}});
    inner.insert("m", JsonOut::Object());
    JsonOut list = JsonOut::Array({JsonOut(1), JsonOut(QStringLiteral("two")), inner});
    list.append(JsonOut::Array({JsonOut::Array()}));
    JsonOut ours = JsonOut::Object({{"outlets", list}, {"ok", true}, {"Zulu", JsonOut()}});
    ours.insert("ok", false);
    ours.insert("on", 2);
    ours.insert("", QStringLiteral("empty key"));

    QJsonObject qtInner{{QStringLiteral("z"), 1}, {QStringLiteral("a"), QJsonArray()}};
    qtInner.insert(QStringLiteral("m"), QJsonObject());
    QJsonArray qtList{1, QStringLiteral("two"), qtInner};
    // Braces around one array would copy it with some compilers, not nest it.
    QJsonArray nested;
    nested.append(QJsonArray());
    qtList.append(nested);
    QJsonObject qt{{QStringLiteral("outlets"), qtList},
                   {QStringLiteral("ok"), true},
                   {QStringLiteral("Zulu"), QJsonValue(QJsonValue::Null)}};
    qt.insert(QStringLiteral("ok"), false);
    qt.insert(QStringLiteral("on"), 2);
    qt.insert(QStringLiteral(""), QStringLiteral("empty key"));

    expectSameText(ours, QJsonDocument(qt));
    expectSameText(JsonOut::Array(), QJsonDocument(QJsonArray()));
    expectSameText(JsonOut::Object(), QJsonDocument(QJsonObject()));
    expectSameText(JsonOut::Array({ours, ours}), QJsonDocument(QJsonArray{qt, qt}));
}

}  // namespace
