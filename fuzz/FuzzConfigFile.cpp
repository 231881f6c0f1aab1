// Configuration files of every layout: read, convert, describe, save and read again.
#include "FuzzSupport.h"
#include "config/ConfigFile.h"
#include "config/ImageDescription.h"
#include "core/VtrError.h"

// An input must either be refused with FileError while it is read and converted, or survive a full
// save and reload. Another exception type is not caught here and so ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs up to 16 bytes past kMaxFileSize still run, so the reader also meets files just over
    // the limit.
    if (size > static_cast<size_t>(ConfigFileFormat::kMaxFileSize) + 16)
        return 0;
    FuzzStartQt();
    const QByteArray plain = FuzzBytes(data, size);
    const QString path = FuzzWriteFile(QStringLiteral("in.vtrcfg"),
                                       FuzzEncrypted(plain, static_cast<int>(plain.size())));
    ConfigImage image;
    FileLayout layout = FileLayout::Current;
    try {
        const ConfigFileContent content = ReadConfigFile(path);
        layout = content.layout();
        image = ToCurrentLayout(content, ConfigImage());
    } catch (const FileError&) {
        return 0;  // refused with a message: what a bad file must get
    }
    // The descriptions are discarded: both calls only have to cope with whatever values the file
    // held.
    DescribeImage(image, true);
    DescribeImageText(image, false);
    FuzzCheck(DiffImages(image, image, true).isEmpty(), "an image equals itself");

    // Encoding may alter the image it is given, so it gets a copy. image stays as read for the
    // last comparison, and saved is what the reloaded file must equal.
    ConfigImage saved = image;
    const QByteArray file = EncodeConfigFile(saved);
    FuzzCheck(file.size() == ConfigFileFormat::kSavedSize, "a save writes 3856 bytes");
    const QString again = FuzzWriteFile(QStringLiteral("saved.vtrcfg"), file);
    LoadedConfiguration reloaded;
    try {
        reloaded = LoadConfigFile(again);
    } catch (const FileError&) {
        FuzzCheck(false, "a saved file reads back");
    }
    FuzzCheck(reloaded.layout == FileLayout::Current, "a saved file has the current layout");
    FuzzCheck(reloaded.image == saved, "a saved image reads back unchanged");
    if (layout == FileLayout::Current)
        FuzzCheck(DiffImages(image, saved, true).size() <= 1, "saving changes only the version");
    return 0;
}
