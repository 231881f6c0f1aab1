#pragma once

#include <QByteArray>
#include <QString>

#include "config/ConfigImage.h"
#include "config/FileConversion.h"
#include "crypto/BlockCipher.h"

// Configuration files (*.vtrcfg): one configuration image, encrypted block by block, with no
// header of its own. The version text inside the plaintext is all that tells layouts apart.
namespace ConfigFileFormat {
// One decryption handles at most 4,095 blocks; anything longer is no configuration file.
constexpr qint64 kMaxFileSize = 65520;
// What a save writes: the image and 14 zero bytes, 241 whole blocks.
constexpr int kSavedSize = 3856;
inline constexpr const char* kExtension = "vtrcfg";
// Why a file that decrypts to nonsense is refused, behind the file's name.
inline constexpr const char* kForeignFile =
    "is not a configuration file of this installation (another key, or damaged).";
}  // namespace ConfigFileFormat

// A file as read and decrypted, before any layout is applied to it.
struct ConfigFileContent {
    QString path;
    qint64 fileLength = 0;
    // The first fileLength bytes of the decryption. Files of earlier releases end in a cut
    // block, whose bytes come out meaningless.
    QByteArray plaintext;
    // The first 11 plaintext bytes up to the first zero byte.
    QString versionText;

    FileLayout layout() const { return LayoutOfVersion(versionText); }
};

// Reads and decrypts a whole file. Throws FileError for a missing, unreadable, empty or
// non-regular file and, before reading it, for one longer than kMaxFileSize. A file is also
// refused (kForeignFile) when it can be no layout: its version text is neither "1.60" nor "1.30",
// its length is not the early layout's own 3481 bytes, and that version text is empty or holds
// a byte outside printable ASCII, as a file under another key or random bytes decrypt to.
ConfigFileContent ReadConfigFile(const QString& path, const CipherKey& key = ActiveCipherKey());

// The layout 1.60 image of a file: its first 3842 plaintext bytes for a 1.60 file, else the
// conversion of its plaintext over `base` (which supplies what an old layout lacks). Fields that
// fall into a cut final block are zeroed and then made inert: an AutoPing entry's address
// becomes "0.0.0.0", its frequency 10, fail count 3 and Apply To -1; a timed event's action
// "None". Throws FileError "Read beyond end of file" when the plaintext is shorter than its
// layout.
ConfigImage ToCurrentLayout(const ConfigFileContent& content, const ConfigImage& base);

struct LoadedConfiguration {
    ConfigImage image;
    FileLayout layout;
    QString versionText;  // as the file held it
};

// ReadConfigFile followed by ToCurrentLayout, for callers that convert without asking.
LoadedConfiguration LoadConfigFile(const QString& path, const ConfigImage& base = ConfigImage(),
                                   const CipherKey& key = ActiveCipherKey());

// Sets the image's version text to "1.60" and returns the 3856 bytes a save writes.
QByteArray EncodeConfigFile(ConfigImage& image, const CipherKey& key = ActiveCipherKey());

// Sets the image's version text to "1.60" (even when the write then fails) and replaces the file
// atomically: a failed save leaves any previous file as it was. A new file is readable by its
// owner only, as it holds passwords. A folder, device or pipe in the file's place is refused and
// left as it is. Throws FileError.
void SaveConfigFile(const QString& path, ConfigImage& image,
                    const CipherKey& key = ActiveCipherKey());

// The name without its folders: everything up to the last "\" or "/" removed.
QString FileNameWithoutFolders(const QString& path);
// The setup pages' title line: "File: " and the current file name without folders.
QString FileTitle(const QString& currentFileName);

// The name proposed after a download: "Vtr-" + device name + "-" + address + ".vtrcfg", without
// a folder. Both parts come from the device, so path separators, control characters and the
// characters no file name may hold become "_": the name always stays in the working folder.
QString ProposedFileName(const QString& deviceName, const QString& address);
QString ProposedFileName(const ConfigImage& image);
