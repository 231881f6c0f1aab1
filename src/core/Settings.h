#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <map>
#include <vector>

// Where a value came from: the settings file and its line; an empty file for a built-in value.
struct SettingSource {
    QString file;
    int line = 0;

    bool isBuiltIn() const { return file.isEmpty(); }
};

// One line of an [aliases] section, stored as written: the fleet code gives the definition its
// meaning ("Rack 2:3,4", "Rack 2:1 + Rack 3:1").
struct SettingsAlias {
    QString name;
    QString definition;
    SettingSource source;
};

// One key of the [vtrtool] or [vtrd] section as `vtrctl config` shows it.
struct SettingEntry {
    QString section;
    QString key;
    QString value;  // as text; a secret's value too, so the caller decides how to hide it
    bool secret = false;
    SettingSource source;
};

// The values that belong to an installation rather than to a device or a file: the cipher key
// text, the defaults of a new configuration, and where and how long the program talks to devices.
// They come from the [vtrtool] and [aliases] sections of INI files read in layers (see
// loadLayers), each file overriding the ones before it key by key.
struct InstallationSettings {
    QString cipherKeyText;
    QString templateAdminName;
    QString templateAdminPassword;
    QString templateReadCommunity;
    QString templateWriteCommunity;
    QString templateTimeServer;
    quint16 devicePort = 13131;
    QString discoveryAddress;
    quint16 discoveryPort = 19191;
    int exchangeTimeoutMs = 10000;
    // The device list store's file; empty for the usual place (the user's data folder). A
    // relative path in a file is taken from that file's folder, so the value means the same
    // whatever the working folder.
    QString deviceListPath;
    // The user name a command uses when none is given; empty for none.
    QString defaultUserName;

    // The service's [vtrd] section: where it listens ("ADDRESS:PORT"), how often it asks each bar
    // for its status, its tokens file and its audit log (empty: none; relative paths taken from
    // the settings file's folder).
    QString serviceListen;
    int servicePollIntervalS = 30;
    QString serviceTokensFile;
    QString serviceAuditLog;
    // TLS: the PEM certificate (with its chain) and private key the service answers with; both
    // or neither.
    QString serviceTlsCertificate;
    QString serviceTlsKey;
    // Listening beyond loopback without TLS is refused unless this is set.
    bool serviceInsecure = false;
    // The password of bars whose login the device list does not save, for a user name the list
    // saves or defaultUserName: the first line of a file, or of what a command line prints
    // (run without a shell). Empty: none (then VTR_PASSWORD).
    QString servicePasswordFile;
    QString servicePasswordScript;
    // The clients allowed on the lab endpoint (/power/control/...), "ADDRESS[/BITS], ...";
    // empty: the endpoint is off.
    QString servicePdudaemonClients;

    // The [aliases] of every layer in file order. A later layer's alias of a name replaces the
    // earlier definition in its place.
    std::vector<SettingsAlias> aliases;

    // Where each [vtrtool] and [vtrd] key that some file set came from; keys not listed are
    // built in.
    std::map<QString, SettingSource> sources;
    // The files read, in the order they were layered.
    QStringList files;

    static constexpr const char* kFileName = "vtrtool.ini";
    static constexpr const char* kSystemSettingsDir = "/etc/vtrtool";
    static constexpr const char* kEnvironmentVariable = "VTRTOOL_SETTINGS";
    // The largest settings file read; a larger one is refused unread.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    static InstallationSettings defaults();

    // Reads one INI file over the defaults (see applyFile).
    static InstallationSettings loadFile(const QString& path);
    // Reads one INI file over these values, key by key and alias by alias. Throws SettingsError
    // naming the file (and the line or key) when the file is not a regular file one can read, a
    // section header is malformed or a known one miswritten, or a value has the wrong form;
    // the values are then unchanged.
    void applyFile(const QString& path);

    // The files layered, lowest first: `systemDir`/vtrtool.ini (/etc/vtrtool unless a test gives
    // another folder) and the user's file, each when it exists, then the file named by
    // VTRTOOL_SETTINGS and `explicitPath` (--settings), each when given (also when missing, so
    // that loading reports the mistake).
    static QStringList layerFiles(
        const QString& explicitPath,
        const QString& systemDir = QString::fromLatin1(kSystemSettingsDir));
    // The defaults with every file of layerFiles() applied in turn.
    static InstallationSettings loadLayers(
        const QString& explicitPath,
        const QString& systemDir = QString::fromLatin1(kSystemSettingsDir));

    // The folder of the user's own settings file: $XDG_CONFIG_HOME/vtrtool, or
    // ~/.config/vtrtool when XDG_CONFIG_HOME is unset or not an absolute path.
    static QString userSettingsDir();

    // Every [vtrtool] and [vtrd] key with its effective value and source, in the order the README
    // lists them.
    std::vector<SettingEntry> entries() const;

    // The settings in force in this process, set once at start-up by install().
    static const InstallationSettings& current();
    static void install(const InstallationSettings& settings);
};

// A per-user base folder of the XDG conventions: the absolute path in `variable`, else
// `homeRelative` below the home folder (a relative value is ignored: it would depend on the
// working folder).
QString XdgBaseDir(const char* variable, const char* homeRelative);

// The length of the cipher key text.
constexpr int kCipherKeyTextLength = 12;
// True when `text` can be the cipher key text: exactly 12 printable ASCII characters.
bool IsCipherKeyText(const QString& text);

// The lowest and highest bound accepted for exchangeTimeoutMs.
constexpr int kMinExchangeTimeoutMs = 100;
constexpr int kMaxExchangeTimeoutMs = 3600000;

// The longest user name a device stores (its field holds 20 characters and a zero).
constexpr int kMaxDefaultUserNameChars = 20;

// The bounds of the service's pollIntervalS.
constexpr int kMinPollIntervalS = 1;
constexpr int kMaxPollIntervalS = 86400;

// Reads "ADDRESS:PORT" (a dotted IPv4 address and a port from 1 to 65535). Returns false and
// sets *error (the end of a sentence: "must be ADDRESS:PORT ...") for anything else; `address`
// and `port` may be null.
bool ParseListenAddress(const QString& text, QString* address, quint16* port, QString* error);

// A client range of the service: a dotted IPv4 address and the number of leading bits that must
// match (32 for that address alone).
struct ClientRange {
    quint32 address = 0;
    int bits = 32;
    bool contains(quint32 client) const;
};

// Reads "ADDRESS[/BITS], ..." (empty items and spaces ignored). Returns false and sets *error
// (the end of a sentence) for anything else.
bool ParseClientRanges(const QString& text, std::vector<ClientRange>* ranges, QString* error);
