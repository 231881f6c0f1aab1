/*
 * Turns the text of a device spec into ready simulator configurations. The text is first split
 * into a map of checked keys and raw values; a base configuration then comes from a catalogue
 * model or a configuration file, the remaining values are written over it, and the result is
 * copied as often as count= asks. Values are judged only when they are used, so a spec can pass
 * the splitting step and still be refused later. Errors leave as exceptions, so a caller gets
 * either the complete set of devices or none.
 */
#include "sim/DeviceSpec.h"

#include <QMap>
#include <QStringList>
#include <functional>

#include "config/ConfigFile.h"
#include "config/ModelCatalogue.h"
#include "core/Bytes.h"
#include "core/Settings.h"
#include "core/VtrError.h"
#include "protocol/Protocol.h"
#include "sim/SimNetwork.h"

namespace {

// Limits a name given with name= and also the numbered names that copies() builds, so a copy's
// name is never longer than one a user may type. The refusal text in checkedName() and the help
// text spell the 20 out themselves and must change with it.
constexpr int kNameMaxChars = 20;

// Model and file configurations both pass through here, so they start with the same firmware
// version whatever their source; firmware= is applied later and replaces it.
SimDeviceConfig withDefaults(const ConfigImage& image) {
    SimDeviceConfig config;
    config.image = image;
    config.setFirmware(kSimFirmwareMajor, kSimFirmwareMinor);
    return config;
}

// Being [[noreturn]], it can stand as the last statement of the value-returning readers below
// without a return after it. The three texts go in through one arg() call, which replaces all
// places in one pass, so a "%1" typed by the user is shown as typed and not filled in.
[[noreturn]] void refuse(const QString& key, const QString& value, const QString& why) {
    throw ValidationError(
        QStringLiteral("Device spec key \"%1\" = \"%2\": %3").arg(key, value, why));
}

// Reads a decimal number with both limits included. Empty text, trailing letters and numbers too
// large for 64 bits clear `ok` and are refused like a value out of range. Callers cast the result
// to narrower types without another check, so the limits they pass must fit the target type: 65535
// for a quint16 port, for example.
qint64 number(const QString& key, const QString& value, qint64 low, qint64 high) {
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    if (!ok || n < low || n > high)
        refuse(key, value,
               QStringLiteral("must be a whole number from %1 to %2.")
                   .arg(QString::number(low), QString::number(high)));
    return n;
}

float amps(const QString& key, const QString& value) {
    bool ok = false;
    const double a = value.toDouble(&ok);
    if (!ok || a < 0.0 || a > 9999.0)
        refuse(key, value, QStringLiteral("must be a current from 0 to 9999 amperes."));
    return static_cast<float>(a);
}

// Ignores case, and takes an empty value for neither answer: "refuse-login=" is refused and does
// not switch the fault on.
bool yesNo(const QString& key, const QString& value) {
    const QString v = value.toLower();
    if (v == QLatin1String("yes") || v == QLatin1String("1") || v == QLatin1String("true"))
        return true;
    if (v == QLatin1String("no") || v == QLatin1String("0") || v == QLatin1String("false"))
        return false;
    refuse(key, value, QStringLiteral("must be yes or no."));
}

// Outlet n becomes bit n - 1 of the mask, so "125" gives 0x01 | 0x02 | 0x10 = 0x13. Order and
// repeats make no difference: "521" and "1125" give the same mask. The word "none" must be in
// lower case.
quint8 outletDigits(const QString& key, const QString& value) {
    if (value == QLatin1String("none"))
        return 0;
    quint8 mask = 0;
    for (QChar c : value) {
        if (c < QLatin1Char('1') || c > QLatin1Char('8'))
            refuse(key, value,
                   QStringLiteral("must list outlets as digits 1 to 8 (e.g. 125), or none."));
        mask = static_cast<quint8>(mask | (1u << (c.unicode() - '1')));
    }
    // Empty text skips the loop and would leave the mask at 0, the same as "none". It is refused
    // so that switching everything off has to be written out.
    if (value.isEmpty())
        refuse(key, value, QStringLiteral("must list outlets as digits 1 to 8, or none."));
    return mask;
}

// Colons and dashes are dropped first, so "00:12:ab:34:cd:56" and "0012ab34cd56" give the same
// identity.
DeviceIdentity identity(const QString& key, const QString& value) {
    QString hex = value;
    hex.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
    const QByteArray raw = QByteArray::fromHex(hex.toLatin1());
    // QByteArray::fromHex() skips characters that are not hex digits instead of failing, so its
    // result alone cannot reveal a typing error. The length and each character of the text are
    // therefore checked separately.
    bool allHex = hex.size() == 2 * DeviceIdentity::kSize;
    for (QChar c : hex)
        allHex = allHex && QStringLiteral("0123456789abcdefABCDEF").contains(c);
    if (!allHex || raw.size() != DeviceIdentity::kSize)
        refuse(key, value, QStringLiteral("must be 12 hex digits, e.g. 0012ab34cd56."));
    return DeviceIdentity::fromByteArray(raw);
}

// Needs exactly one dot: "1" and "1.3.0" split into one and three parts and are refused here. "1."
// does give two parts, but number() then refuses the empty second one. Its message quotes only the
// part that failed, not the whole version.
void firmware(SimDeviceConfig& config, const QString& key, const QString& value) {
    const QStringList parts = value.split(QLatin1Char('.'));
    if (parts.size() != 2)
        refuse(key, value, QStringLiteral("must be MAJOR.MINOR, e.g. 1.3."));
    config.setFirmware(static_cast<int>(number(key, parts[0], 0, 255)),
                       static_cast<int>(number(key, parts[1], 0, 255)));
}

SimFaults::Reply replyMode(const QString& key, const QString& value) {
    const QString v = value.toLower();
    if (v == QLatin1String("normal"))
        return SimFaults::Reply::Normal;
    if (v == QLatin1String("none"))
        return SimFaults::Reply::None;
    if (v == QLatin1String("close"))
        return SimFaults::Reply::Close;
    if (v == QLatin1String("reset"))
        return SimFaults::Reply::Reset;
    refuse(key, value, QStringLiteral("must be normal, none, close or reset."));
}

// Takes capitals only, unlike replyMode() and yesNo(), which fold case. Comparing the whole value
// with one-letter strings also makes at(0) valid, since an empty or longer value never reaches it.
char command(const QString& key, const QString& value) {
    if (value == QLatin1String("C") || value == QLatin1String("G") || value == QLatin1String("S"))
        return value.at(0).toLatin1();
    refuse(key, value, QStringLiteral("must be C, G or S."));
}

// Returns the name unchanged or throws; nothing is cut or replaced here. size() counts UTF-16
// units, which equal characters for the Latin-1 text that passes the loop. An empty name is
// accepted.
QString checkedName(const QString& key, const QString& value) {
    if (value.size() > kNameMaxChars)
        refuse(key, value, QStringLiteral("may hold at most 20 characters."));
    for (QChar c : value) {
        if (!Bytes::isPrintableLatin1(c))
            refuse(key, value, QStringLiteral("may hold only printable Latin-1 characters."));
    }
    return value;
}

}  // namespace

SimDeviceConfig ModelDeviceConfig(const QString& modelOrTag) {
    const ModelInfo* model = nullptr;
    bool isTag = false;
    const int tag = modelOrTag.toInt(&isTag);
    // The range is checked before the catalogue is asked for the tag. A number outside it, such as
    // "16", is not refused at once but compared with the model texts like any other word, and ends
    // in the error below when none matches.
    if (isTag && tag >= 0 && tag < kModelCount) {
        model = &ModelByTag(tag);
    } else {
        // Ends at the first match, because a set `model` fails the loop condition.
        for (int t = 0; t < kModelCount && !model; ++t) {
            if (QString::fromLatin1(ModelByTag(t).text).compare(modelOrTag, Qt::CaseInsensitive) ==
                0)
                model = &ModelByTag(t);
        }
    }
    if (!model) {
        QStringList names;
        for (int t = 0; t < kModelCount; ++t)
            names << QString::fromLatin1(ModelByTag(t).text);
        throw ValidationError(
            QStringLiteral("Unknown model \"%1\"; the models are %2 (or 0 to 15).")
                .arg(modelOrTag, names.join(QStringLiteral(", "))));
    }
    ConfigImage image;
    MakeNewConfiguration(image, *model, InstallationSettings::current());
    return withDefaults(image);
}

// Takes only the image from the loaded file. The reader's exceptions are not caught here or in the
// parsing functions, so a spec with config= can fail with a file error as well as a
// ValidationError.
SimDeviceConfig FileDeviceConfig(const QString& path) {
    return withDefaults(LoadConfigFile(path).image);
}

namespace {

// Checks keys but not values. Keys are trimmed and put in lower case, values only trimmed, so "
// Name = Rack 1" is stored as "name" with "Rack 1". An empty spec or a trailing comma yields an
// empty item, which is refused as not being key=value.
QMap<QString, QString> specPairs(const QString& spec) {
    QMap<QString, QString> pairs;
    // A new key has to be listed here and also be read somewhere: in the `apply` table of
    // configFromPairs(), or by a direct lookup as for model, config, count and spread. Listed only
    // here, it would be accepted and have no effect.
    const QStringList keys = {
        QStringLiteral("address"),
        QStringLiteral("port"),
        QStringLiteral("model"),
        QStringLiteral("config"),
        QStringLiteral("name"),
        QStringLiteral("identity"),
        QStringLiteral("firmware"),
        QStringLiteral("outlets"),
        QStringLiteral("on"),
        QStringLiteral("current-a"),
        QStringLiteral("current-b"),
        QStringLiteral("load"),
        QStringLiteral("second-ms"),
        QStringLiteral("reboot-ms"),
        QStringLiteral("delay"),
        QStringLiteral("reply"),
        QStringLiteral("short"),
        QStringLiteral("long"),
        QStringLiteral("refuse-login"),
        QStringLiteral("ignore-hello"),
        QStringLiteral("fault-command"),
        QStringLiteral("fault-section"),
        QStringLiteral("fault-after"),
        QStringLiteral("count"),
        QStringLiteral("spread"),
    };
    for (const QString& item : spec.split(QLatin1Char(','))) {
        // Only the first equals sign divides the item, so "name=a=b" sets the name to "a=b".
        const int eq = item.indexOf(QLatin1Char('='));
        const QString key = (eq < 0 ? item : item.left(eq)).trimmed().toLower();
        if (eq < 0)
            throw ValidationError(
                QStringLiteral("Device spec item \"%1\" is not key=value.").arg(item));
        if (!keys.contains(key))
            throw ValidationError(
                QStringLiteral("Device spec key \"%1\" is unknown; the keys are %2.")
                    .arg(key, keys.join(QStringLiteral(", "))));
        // QMap::insert() would replace the earlier value without notice. As keys are already in
        // lower case, "Port=1,port=2" counts as a repeat too.
        if (pairs.contains(key))
            throw ValidationError(
                QStringLiteral("Device spec key \"%1\" is given twice.").arg(key));
        pairs.insert(key, item.mid(eq + 1).trimmed());
    }
    return pairs;
}

// Builds the first device: the base configuration, then the default port, then the given values,
// each step overwriting the one before. count= and spread= are left to copies().
SimDeviceConfig configFromPairs(const QMap<QString, QString>& pairs, quint16 defaultPort) {
    // Without this check the choice below would take the file and drop the model silently.
    if (pairs.contains(QStringLiteral("model")) && pairs.contains(QStringLiteral("config")))
        throw ValidationError(
            QStringLiteral("A device spec takes either model or config, not both."));

    SimDeviceConfig config =
        pairs.contains(QStringLiteral("config"))
            ? FileDeviceConfig(pairs.value(QStringLiteral("config")))
            : ModelDeviceConfig(pairs.value(QStringLiteral("model"), QStringLiteral("Vtr-U15")));
    // Must come before the pairs are applied, or it would overwrite a port= from the spec.
    config.port = defaultPort;

    // Maps each key to the code that reads its value and stores it. The lambdas hold `config` by
    // reference, which is sound because the table is local and is used up before the function
    // returns.
    const QMap<QString, std::function<void(const QString&, const QString&)>> apply = {
        {QStringLiteral("address"),
         [&](const QString& k, const QString& v) { config.address = LoopbackAddress(v, k); }},
        {QStringLiteral("port"),
         [&](const QString& k, const QString& v) {
             config.port = static_cast<quint16>(number(k, v, 0, 65535));
         }},
        {QStringLiteral("name"),
         [&](const QString& k, const QString& v) { config.setName(checkedName(k, v)); }},
        {QStringLiteral("identity"),
         [&](const QString& k, const QString& v) { config.identity = identity(k, v); }},
        {QStringLiteral("firmware"),
         [&](const QString& k, const QString& v) { firmware(config, k, v); }},
        {QStringLiteral("outlets"),
         [&](const QString& k, const QString& v) { config.presentOutlets = outletDigits(k, v); }},
        {QStringLiteral("on"),
         [&](const QString& k, const QString& v) { config.outletsOn = outletDigits(k, v); }},
        {QStringLiteral("current-a"),
         [&](const QString& k, const QString& v) { config.currentA = amps(k, v); }},
        {QStringLiteral("current-b"),
         [&](const QString& k, const QString& v) { config.currentB = amps(k, v); }},
        {QStringLiteral("load"),
         [&](const QString& k, const QString& v) { config.loadPerOutlet = amps(k, v); }},
        {QStringLiteral("second-ms"),
         [&](const QString& k, const QString& v) {
             // Starts at 1, so a device second always has some length, while a reboot or a reply
             // delay may take 0 ms.
             config.secondMs = static_cast<int>(number(k, v, 1, 60000));
         }},
        {QStringLiteral("reboot-ms"),
         [&](const QString& k, const QString& v) {
             config.rebootMs = static_cast<int>(number(k, v, 0, 600000));
         }},
        {QStringLiteral("delay"),
         [&](const QString& k, const QString& v) {
             config.faults.replyDelayMs = static_cast<int>(number(k, v, 0, 600000));
         }},
        {QStringLiteral("reply"),
         [&](const QString& k, const QString& v) { config.faults.reply = replyMode(k, v); }},
        {QStringLiteral("short"),
         [&](const QString& k, const QString& v) {
             config.faults.truncateReplyTo =
                 static_cast<int>(number(k, v, 0, Protocol::kMaxRequestSize));
         }},
        {QStringLiteral("long"),
         [&](const QString& k, const QString& v) {
             config.faults.extraReplyBytes =
                 static_cast<int>(number(k, v, 0, Protocol::kMaxRequestSize));
         }},
        {QStringLiteral("refuse-login"),
         [&](const QString& k, const QString& v) {
             config.faults.refuseCredentials = yesNo(k, v);
         }},
        {QStringLiteral("ignore-hello"),
         [&](const QString& k, const QString& v) { config.faults.ignoreHello = yesNo(k, v); }},
        {QStringLiteral("fault-command"),
         [&](const QString& k, const QString& v) { config.faults.onlyCommand = command(k, v); }},
        {QStringLiteral("fault-section"),
         [&](const QString& k, const QString& v) {
             config.faults.onlySection = static_cast<int>(number(k, v, 0, 255));
         }},
        {QStringLiteral("fault-after"),
         [&](const QString& k, const QString& v) {
             config.faults.skipRequests = static_cast<int>(number(k, v, 0, 1000000));
         }},
    };
    // Runs in the alphabetical order of the keys, not in the order of the spec. If several values
    // are bad, the first key in that order is reported: with "port=x,current-a=y" the refusal
    // names current-a.
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
        // Passes over model, config, count and spread, which are valid keys without an entry in
        // the table.
        if (apply.contains(it.key()))
            apply.value(it.key())(it.key(), it.value());
    }
    return config;
}

// The copies of `first` that count= and spread= ask for: on the following addresses, or on the
// following ports of one address.
std::vector<SimDeviceConfig> copies(const SimDeviceConfig& first,
                                    const QMap<QString, QString>& pairs) {
    const QString countKey = QStringLiteral("count");
    const QString spreadKey = QStringLiteral("spread");
    // A missing count= is read as "1" through the same check as a given one, so `count` is at
    // least 1 and the returned vector is never empty.
    const int count = static_cast<int>(
        number(countKey, pairs.value(countKey, QStringLiteral("1")), 1, kMaxDevicesPerSpec));
    // Checked even when only one device is made, so a misspelt spread= does not go unnoticed.
    const QString spread = pairs.value(spreadKey, QStringLiteral("address")).toLower();
    if (spread != QLatin1String("address") && spread != QLatin1String("port"))
        refuse(spreadKey, pairs.value(spreadKey), QStringLiteral("must be address or port."));
    // Each copy starts as a duplicate of `first`, so a given identity would appear in all of them.
    // With a count of 1 it is accepted.
    if (count > 1 && !first.identity.isZero())
        refuse(QStringLiteral("identity"), pairs.value(QStringLiteral("identity")),
               QStringLiteral("cannot be shared by the %1 devices of count=; leave it out and "
                              "each gets its own.")
                   .arg(count));
    const quint32 firstIp = first.address.toIPv4Address();
    if (spread == QLatin1String("address")) {
        // The last address stays inside 127.0.0.0/8 and is not its broadcast address.
        const quint64 lastIp = static_cast<quint64>(firstIp) + static_cast<quint64>(count - 1);
        if (lastIp >= 0x7FFFFFFFu)
            refuse(countKey, pairs.value(countKey),
                   QStringLiteral("the addresses from %1 on would leave 127.0.0.0/8 (the last "
                                  "one may be 127.255.255.254).")
                       .arg(first.address.toString()));
    } else if (first.port != 0 && first.port + count - 1 > 65535) {
        // From port 65530, six devices end at 65535 and fit, while a seventh would need 65536.
        // Port 0 is exempt because the copies do not count up from it.
        refuse(countKey, pairs.value(countKey),
               QStringLiteral("the ports from %1 on would pass 65535.").arg(first.port));
    }
    std::vector<SimDeviceConfig> configs(static_cast<size_t>(count), first);
    // The second condition keeps the body from running for a single device, whose name stays as
    // given, without a number.
    for (int i = 0; i < count && count > 1; ++i) {
        SimDeviceConfig& config = configs[static_cast<size_t>(i)];
        // Names tell the devices apart, as do the files a download names after them.
        const QString number = QStringLiteral(" %1").arg(i + 1);
        // The name is shortened to make room for the number, never the other way round: " 10000"
        // takes 6 characters and leaves 14 for the name. Cutting the number instead could give two
        // devices the same name.
        config.setName(first.name().left(kNameMaxChars - number.size()) + number);
        // The first device is renamed but keeps its address and port; the others count on from
        // these.
        if (i == 0)
            continue;
        if (spread == QLatin1String("address"))
            config.address = QHostAddress(firstIp + static_cast<quint32>(i));
        else if (first.port != 0)
            config.port = static_cast<quint16>(first.port + i);
    }
    return configs;
}

}  // namespace

// The pairs are needed three times: for the first device, for its copies, and to tell whether the
// image came from a file.
std::vector<SimDeviceConfig> ParseDeviceSpecs(const QString& spec, quint16 defaultPort) {
    const QMap<QString, QString> pairs = specPairs(spec);
    std::vector<SimDeviceConfig> configs = copies(configFromPairs(pairs, defaultPort), pairs);
    if (!pairs.contains(QStringLiteral("config"))) {
        // A device made from a model names its own loopback address as its configured one, not
        // the template's LAN address: a reboot in the window takes that address into the device
        // list, and the next exchange must still stay on loopback.
        for (SimDeviceConfig& config : configs)
            config.image.ipAddress().setAddress(config.address.toString());
    }
    return configs;
}

// Judges the number of devices made, not the presence of count=, so "count=1" is accepted here.
SimDeviceConfig ParseDeviceSpec(const QString& spec, quint16 defaultPort) {
    std::vector<SimDeviceConfig> configs = ParseDeviceSpecs(spec, defaultPort);
    if (configs.size() != 1)
        throw ValidationError(
            QStringLiteral("The device spec makes %1 devices where one is expected.")
                .arg(configs.size()));
    return configs.front();
}

// Written by hand: the keys, defaults and limits in it are not taken from the code above, so a
// change to the key list, a range or a default has to be repeated here.
QString DeviceSpecHelp() {
    return QStringLiteral(
        "A device SPEC is comma-separated key=value pairs (no value may hold a comma):\n"
        "  address=A         loopback IPv4 address to listen on (default 127.0.0.1)\n"
        "  port=N            TCP port; 0 picks a free one (default: the settings' device port)\n"
        "  model=M           catalogue model, e.g. Vtr-2U20-M, or its number 0..15 (default "
        "Vtr-U15)\n"
        "  config=FILE       a .vtrcfg file to take the configuration from instead of a model\n"
        "  name=TEXT         device name, at most 20 characters\n"
        "  identity=HEX      the 6-byte identity as 12 hex digits (default: from address and "
        "port)\n"
        "  firmware=X.Y      firmware version reported in the Header (default 1.3)\n"
        "  outlets=DIGITS    the outlets present, e.g. 125 for outlets 1, 2 and 5 (default "
        "12345678)\n"
        "  on=DIGITS         the outlets switched on at start (default none)\n"
        "  current-a=AMPS    fixed reading of input A (default 0.5 A per outlet that is on)\n"
        "  current-b=AMPS    fixed reading of input B (one-input models always report 9999.0)\n"
        "  load=AMPS         current drawn by each outlet that is on (default 0.5)\n"
        "  second-ms=N       length of one device second in ms, for delay and cycle times "
        "(default 1000)\n"
        "  reboot-ms=N       how long a reboot keeps the device from answering (default 0)\n"
        "Faults:\n"
        "  delay=MS          wait before each reply\n"
        "  reply=MODE        normal, none (read and ignore), close (close without reply) or "
        "reset\n"
        "  short=N           send only the first N bytes of each reply\n"
        "  long=N            append N filler bytes to each reply\n"
        "  refuse-login=yes  refuse every user name and password\n"
        "  ignore-hello=yes  do not answer discovery hellos\n"
        "  fault-command=C   the reply faults touch only C, G or S requests\n"
        "  fault-section=N   ... only this action or section number\n"
        "  fault-after=N     ... only after N such requests were answered normally\n"
        "Many devices from one SPEC:\n"
        "  count=N           N devices alike (at most 10000), each with its own identity and\n"
        "                    its number after the name (\"Vtr-U15 1\", \"Vtr-U15 2\", ...)\n"
        "  spread=HOW        address: on the addresses from address= on, e.g. 127.0.1.1,\n"
        "                    127.0.1.2, ... with the same port (default); port: on one\n"
        "                    address, on the ports from port= on (port=0: each a free one)\n");
}
