#pragma once

#include <QString>
#include <QtGlobal>

// The values that belong to an installation rather than to a device or a file: the cipher key
// text, the defaults of a new configuration, and where and how long the program talks to devices.
// They come from the [vtrtool] section of an INI file; anything not in the file keeps its default.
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
    // The device list store's file; empty for the usual place (VtrList.vtrData in the working
    // folder or the user's application data). A relative path in a file is taken from the
    // file's folder, so the value means the same whatever the working folder.
    QString deviceListPath;
    // The user name a command uses when none is given; empty for none.
    QString defaultUserName;

    // The file the values came from; empty for the built-in defaults.
    QString sourceFile;

    static constexpr const char* kFileName = "vtrtool.ini";
    static constexpr const char* kSystemSettingsDir = "/etc/vtrtool";

    static InstallationSettings defaults();

    // Reads an INI file over the defaults. Throws SettingsError naming the file and the key when
    // the file cannot be read or a value has the wrong form.
    static InstallationSettings loadFile(const QString& path);

    // The file to use: `explicitPath` when given (--settings), else the file named by the
    // environment variable VTRTOOL_SETTINGS (both returned even when missing, so that loading
    // them reports the mistake), else the first of these that exists:
    //   $XDG_CONFIG_HOME/vtrtool/vtrtool.ini (XDG_CONFIG_HOME defaulting to ~/.config),
    //   `systemDir`/vtrtool.ini (/etc/vtrtool unless a test gives another folder),
    //   vtrtool.ini beside the executable.
    // Empty when none exists and the defaults serve.
    static QString locate(const QString& explicitPath, const QString& executableDir,
                          const QString& systemDir = QString::fromLatin1(kSystemSettingsDir));
    // The folder of the user's own settings file: $XDG_CONFIG_HOME/vtrtool, or
    // ~/.config/vtrtool when XDG_CONFIG_HOME is unset or not an absolute path.
    static QString userSettingsDir();

    // The settings in force in this process, set once at start-up by install().
    static const InstallationSettings& current();
    static void install(const InstallationSettings& settings);
};

// The length of the cipher key text.
constexpr int kCipherKeyTextLength = 12;
// True when `text` can be the cipher key text: exactly 12 printable ASCII characters.
bool IsCipherKeyText(const QString& text);

// The lowest and highest bound accepted for exchangeTimeoutMs.
constexpr int kMinExchangeTimeoutMs = 100;
constexpr int kMaxExchangeTimeoutMs = 3600000;

// The longest user name a device stores (its field holds 20 characters and a zero).
constexpr int kMaxDefaultUserNameChars = 20;
