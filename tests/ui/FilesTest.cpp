// The File menu of the main window: Open (with the conversion of older layouts), Save, Save As
// and New, on files in a temporary folder.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <functional>

#include "GuiFixture.h"
#include "config/ConfigFile.h"
#include "config/FileFixtures.h"
#include "config/ModelCatalogue.h"
#include "crypto/BlockCipher.h"
#include "ui/TdownloadDLG.h"
#include "ui/TtheConvertForm.h"
#include "ui/TuploadDLG.h"
#include "widgets/FileDialog.h"

using namespace FileFixtures;

namespace {

// Save and Open must both pass exactly this text to the file dialog; the part after the bar is the
// pattern.
const QString kFilter = QStringLiteral("Voltaro Configuration Files (*.vtrcfg)|*.vtrcfg");
const QString kOverwrite = QStringLiteral("File already exists. Overwrite ?");

// How the user leaves the conversion dialog.
enum class Answer { Convert, CancelButton, Escape, CloseBox };

// A recognisable layout 1.60 image, with a mark in its last two bytes (AutoPing 15's Apply To).
ConfigImage sampleImage(const QString& deviceName) {
    // Sets a few fields spread from the start to the very end of the image, so that comparing a
    // reopened image with a fresh sample also shows a loss at the tail.
    ConfigImage image;
    image.setVersionText(QStringLiteral("1.60"));
    image.header().setCurrentRating(20.0f);
    image.device().setName(deviceName);
    image.ipAddress().setAddress(QStringLiteral("10.1.2.3"));
    image.autoPing(15).setApplyTo(0x0605);
    return image;
}

// What a save writes, built by hand: the image, 14 zero bytes, 241 blocks under the key.
QByteArray encrypted(const ConfigImage& image) {
    // The buffer starts zeroed, so copying the image leaves the 14 bytes behind it at zero. 3842 +
    // 14 = 3856 bytes, which is 241 blocks of 16.
    QByteArray bytes(ConfigFileFormat::kSavedSize, '\0');
    std::copy_n(image.data(), ConfigImage::kSize, bytes.begin());
    // The length given is that of the image, not of the buffer. The last block runs past the image
    // into the padding, so the buffer must be as long as the rounded length.
    EncryptBuffer(reinterpret_cast<quint8*>(bytes.data()), ConfigImage::kSize, ActiveCipherKey());
    return bytes;
}

// A whole file decrypted block by block, without the file reader.
QByteArray decrypted(const QString& path) {
    QByteArray bytes = ReadFile(path);
    const qint32 length = static_cast<qint32>(bytes.size());
    // Fills a file that ends inside a block up to a whole one, as decryption works on whole
    // blocks: 3842 bytes grow to 3856. A saved file already has a full size and gets nothing
    // added.
    bytes.append(QByteArray(RoundedLength(length) - length, '\0'));
    DecryptBuffer(reinterpret_cast<quint8*>(bytes.data()), length, ActiveCipherKey());
    return bytes;
}

// The bytes a save of `image` must hold: the image with version text "1.60", 14 zero bytes.
QByteArray savedPlaintext(const ConfigImage& image) {
    QByteArray p = image.toByteArray();
    // Clears the whole version field before writing the four characters. Otherwise the rest of a
    // longer earlier text would stay behind the terminator and the comparison with the file would
    // fail.
    std::fill_n(p.begin(), 11, '\0');
    std::memcpy(p.data(), "1.60", 4);
    p.append(QByteArray(14, '\0'));
    return p;
}

// Drives the real windows through their menu actions, with file dialogs and message boxes answered
// in advance. Answers must therefore be queued before trigger(), which returns only when the
// command is over. Tests compare the state with a snapshot taken before the command, or with the
// state that every started configuration shares.
class FilesTest : public GuiTest {
  protected:
    // The base fixture comes first; the dialogs are reset before the windows exist, so that
    // nothing queued by an earlier test can reach them.
    void SetUp() override {
        GuiTest::SetUp();
        resetFileDialogs();
        openWindows();
    }

    void TearDown() override {
        resetFileDialogs();
        GuiTest::TearDown();
    }

    // Forgets queued answers and requests; the hook stays on, as every GUI test needs.
    static void resetFileDialogs() {
        FileDialog::disableTestHook();
        FileDialog::enableTestHook();
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    // Returns the full path, so a test can write a file and open it in one expression.
    QString write(const QString& name, const QByteArray& bytes) const {
        const QString p = path(name);
        EXPECT_TRUE(WriteFile(p, bytes));
        return p;
    }

    void trigger(const char* action) { find<QAction>(action)->trigger(); }

    // Runs `action`; when the conversion dialog shows meanwhile, checks its texts and answers it.
    // Returns whether it showed.
    bool answeringConversion(Answer answer, const std::function<void()>& action) {
        // The dialog is modal and holds up `action` until it is answered, so the answer has to
        // come from inside its event loop. A timer polls every 5 ms, checks the texts once the
        // dialog is visible and then closes it in the way asked for.
        TtheConvertForm& dialog = windows->convertForm();
        bool shown = false;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // Ticks before the dialog shows and after it was answered do nothing, so it is
            // answered once at most.
            if (shown || !dialog.isVisible())
                return;
            // Set before the answer is given, since closing the dialog can let further ticks
            // through.
            shown = true;
            EXPECT_TRUE(dialog.isModal());
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Incompatible File"));
            EXPECT_EQ(child<QLabel>(dialog, "Label1")->text(),
                      QStringLiteral("Selected file is Incompatible"));
            EXPECT_EQ(child<QPushButton>(dialog, "ConvertBtn")->text(), QStringLiteral("Convert"));
            EXPECT_EQ(child<QPushButton>(dialog, "CancelBtn")->text(), QStringLiteral("Cancel"));
            switch (answer) {
                case Answer::Convert:
                    press(dialog, "ConvertBtn");
                    break;
                case Answer::CancelButton:
                    press(dialog, "CancelBtn");
                    break;
                case Answer::Escape:
                    // Escape goes to the dialog itself and not to a button, to test that the key
                    // alone counts as a cancel.
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                    break;
                case Answer::CloseBox:
                    dialog.close();
                    break;
            }
        });
        timer.start();
        action();
        // The timer is local and stops here, so its handler cannot outlive the variables it refers
        // to.
        return shown;
    }

    // File > Open on `file`; returns whether the conversion dialog showed.
    bool open(const QString& file, Answer answer = Answer::Convert) {
        // The path is queued first, because the command asks for it while it runs.
        FileDialog::setNextPath(file);
        return answeringConversion(answer, [&] { trigger("Open1"); });
    }

    QString title() { return find<QLabel>("pageTitle0")->text(); }
    QTabWidget* pages() { return find<QTabWidget>("pagecontrol1"); }
    TuploadDLG& uploadDialog() { return windows->uploadDLG(); }

    // A window in use: an opened file edited on, a previous view, filled upload entries.
    void useWindow() {
        // Puts the window into a state in which each item of a Snapshot differs from that of a new
        // configuration. A command that resets too much, or too little, then shows up. The file is
        // in the current layout, so no conversion may be offered.
        ASSERT_FALSE(
            open(write(QStringLiteral("previous.vtrcfg"), encrypted(sampleImage("Prev")))));
        // Written straight into the image and not typed into a field; the open tests expect no
        // question about unsaved edits after it.
        form().workingImage().device().setName(QStringLiteral("Edited"));
        form().ShowConnectView();
        box(uploadDialog(), "CheckBox3")->setChecked(true);
        line(uploadDialog(), "uName")->setText(QStringLiteral("someone"));
        // Opening the previous file left its own traces; they are dropped so that a test can count
        // the boxes and requests of its command alone.
        MessageBox::clearShown();
        FileDialog::clearRequests();
    }

    // Holds copies, not references, so later commands cannot alter what was recorded.
    struct Snapshot {
        ConfigImage working;
        ConfigImage reference;
        QString fileName;
        QString title;
        QString view;
        bool uploadBox3 = false;
        QString uploadUser;
    };
    Snapshot snapshot() {
        return {form().workingImage(),
                form().referenceImage(),
                form().currentFileName(),
                title(),
                view(),
                box(uploadDialog(), "CheckBox3")->isChecked(),
                line(uploadDialog(), "uName")->text()};
    }
    // The working copy is compared with its unsaved edit in it, so a command that quietly reloads
    // the current file fails here too.
    void expectUnchanged(const Snapshot& before) {
        const Snapshot now = snapshot();
        EXPECT_TRUE(now.working == before.working);
        EXPECT_TRUE(now.reference == before.reference);
        EXPECT_EQ(now.fileName, before.fileName);
        EXPECT_EQ(now.title, before.title);
        EXPECT_EQ(now.view, before.view);
        EXPECT_EQ(now.uploadBox3, before.uploadBox3);
        EXPECT_EQ(now.uploadUser, before.uploadUser);
    }

    // The state every open and new configuration ends in.
    void expectStartedConfiguration(const QString& fileName) {
        EXPECT_TRUE(form().referenceImage() == form().workingImage());
        EXPECT_EQ(form().currentFileName(), fileName);
        // An empty file name gives just "File: ", which is what a new configuration shows.
        EXPECT_EQ(title(), QStringLiteral("File: ") + QFileInfo(fileName).fileName());
        EXPECT_EQ(view(), QStringLiteral("Setup"));
        EXPECT_EQ(pages()->currentIndex(), 0);
        // The boxes are numbered from 1 in their object names, so the loop includes
        // kSelectionCount.
        for (int i = 1; i <= TuploadDLG::kSelectionCount; ++i)
            EXPECT_FALSE(
                box(uploadDialog(), QStringLiteral("CheckBox%1").arg(i).toLatin1().constData())
                    ->isChecked())
                << i;
        EXPECT_EQ(line(uploadDialog(), "uName")->text(), QString());
        EXPECT_EQ(address(uploadDialog(), "ipAddress")->text(), QString());
    }
};

// --- Open ---

struct OpenCase {
    const char* name;
    // A function and not finished bytes: the table is set up before main(), while the cipher key
    // should be the one active when the case runs.
    std::function<QByteArray()> file;
    Answer answer;
    // Whether the dialog shows is kept apart from whether the file opens: an old file offers the
    // conversion even when the user then declines it.
    bool offersConversion;
    bool opens;
    // Checks the opened working copy.
    std::function<void(const ConfigImage&)> check;
};

// Covers the current layout in both file sizes, the two older layouts converted, and each way of
// declining, which must all end the same. The 3842 byte file stops two bytes into its last block,
// 240 * 16 + 2, so that block cannot be decrypted.
const OpenCase kOpenCases[] = {
    {"current layout, as saved", [] { return encrypted(sampleImage("Rack 9")); }, Answer::Convert,
     false, true, [](const ConfigImage& image) { EXPECT_TRUE(image == sampleImage("Rack 9")); }},
    {"current layout, 3842 bytes from an earlier release",
     [] { return CutFile(sampleImage("Rack 9").toByteArray(), ActiveCipherKey()); },
     Answer::Convert, false, true,
     [](const ConfigImage& image) {
         EXPECT_EQ(image.device().name(), QStringLiteral("Rack 9"));
         // The cut block held only Apply To; it comes back inert.
         EXPECT_EQ(image.autoPing(15).applyTo(), -1);
     }},
    {"layout 1.30, converted", [] { return CutFile(Plaintext130(), ActiveCipherKey()); },
     Answer::Convert, true, true,
     [](const ConfigImage& image) {
         EXPECT_EQ(image.device().name(), QStringLiteral("Old Rack"));
         EXPECT_EQ(image.time().server(), QStringLiteral("10.1.1.1"));
         EXPECT_EQ(image.email().retryPause(), 10);
         EXPECT_EQ(image.autoPing(0).address(), QStringLiteral("10.0.0.1"));
     }},
    {"early layout, converted", [] { return CutFile(PlaintextEarly(), ActiveCipherKey()); },
     Answer::Convert, true, true,
     [](const ConfigImage& image) {
         // Converting an early file leaves the version text empty; a later save is what puts
         // "1.60" there.
         EXPECT_EQ(image.versionText(), QString());
         EXPECT_EQ(image.device().name(), QStringLiteral("Early Bar"));
         EXPECT_EQ(image.autoPing(2).address(), QStringLiteral("10.0.0.9"));
         EXPECT_EQ(image.autoPing(2).applyTo(), 2);
     }},
    {"layout 1.30, Cancel", [] { return CutFile(Plaintext130(), ActiveCipherKey()); },
     Answer::CancelButton, true, false, nullptr},
    {"early layout, Escape", [] { return CutFile(PlaintextEarly(), ActiveCipherKey()); },
     Answer::Escape, true, false, nullptr},
    {"early layout, closed by its frame",
     [] { return CutFile(PlaintextEarly(), ActiveCipherKey()); }, Answer::CloseBox, true, false,
     nullptr},
};

// Each case starts again from a window in use, opens one file and then expects either a completely
// started configuration or no change at all.
TEST_F(FilesTest, OpenReadsEachLayoutAndConvertsOldOnesOnlyOnConvert) {
    for (const OpenCase& c : kOpenCases) {
        SCOPED_TRACE(c.name);
        useWindow();
        const Snapshot before = snapshot();
        const QString file = write(QStringLiteral("opened.vtrcfg"), c.file());
        // Read back before opening, to be compared with the file afterwards.
        const QByteArray onDisk = ReadFile(file);

        EXPECT_EQ(open(file, c.answer), c.offersConversion);

        // useWindow() cleared its own request, so the one left is from this command.
        ASSERT_EQ(FileDialog::requests().size(), 1);
        const FileDialog::Request& request = FileDialog::requests().first();
        EXPECT_EQ(request.mode, FileDialog::Mode::Open);
        EXPECT_EQ(request.options.title, QStringLiteral("Open"));
        EXPECT_EQ(request.options.filter, kFilter);
        EXPECT_EQ(request.options.folder, form().documentsFolder());
        EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
        // Opening never writes: a converted file reaches disk only through a later save.
        EXPECT_EQ(ReadFile(file), onDisk);
        if (c.opens) {
            // The contents come first, then the state around them: the reference copy, title,
            // view, first page and emptied upload entries.
            c.check(form().workingImage());
            expectStartedConfiguration(file);
        } else {
            expectUnchanged(before);
        }
    }
}

// Every failure has to end in one error box and an untouched window, wherever in the reading it
// occurs.
TEST_F(FilesTest, OpenOfAFileThatCannotBeReadReportsItAndChangesNothing) {
    struct BadFileCase {
        const char* name;
        QString file;
        const char* message;  // a part of the error shown
    };
    const QByteArray saved = encrypted(sampleImage("Rack 9"));
    // The oversized file is 17 saves in a row, 17 * 3856 = 65552 bytes, just over the limit of
    // 65520; 16 of them would still be under it with 61696.
    const BadFileCase cases[] = {
        {"1.60 file cut short", write("cut.vtrcfg", saved.left(3000)), "Read beyond end of file"},
        // Old layouts are refused only once the user chose Convert.
        {"1.30 file cut short, converted",
         write("cut130.vtrcfg", CutFile(Plaintext130().left(3838), ActiveCipherKey())),
         "Read beyond end of file"},
        {"early file cut short, converted",
         write("cutearly.vtrcfg", CutFile(PlaintextEarly().left(100), ActiveCipherKey())),
         "Read beyond end of file"},
        {"larger than any layout", write("big.vtrcfg", saved.repeated(17)),
         "more than the 65520 bytes"},
        {"empty", write("empty.vtrcfg", QByteArray()), "is empty"},
        {"missing", path("missing.vtrcfg"), "File not found"},
        {"a folder", dir.path(), "is a folder"},
        // Bytes of a saved size that decrypt to no version text: another key, or damage. They
        // are never offered as an early file to convert.
        {"foreign bytes", write("foreign.vtrcfg", QByteArray(ConfigFileFormat::kSavedSize, 'x')),
         "is not a configuration file of this installation (another key, or damaged)"},
    };
    for (const BadFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        useWindow();
        const Snapshot before = snapshot();
        // Whether the conversion showed is not checked, as it differs between the cases. Convert
        // is the answer so that the old files that were cut get as far as being read.
        open(c.file, Answer::Convert);
        ASSERT_EQ(MessageBox::shown().size(), 1);
        EXPECT_EQ(MessageBox::last().kind, MessageBox::Kind::Error);
        // Only a part of the text is compared, since the rest may vary, for instance with the
        // path.
        EXPECT_TRUE(MessageBox::last().text.contains(QLatin1String(c.message)))
            << MessageBox::last().text.toStdString();
        expectUnchanged(before);
    }
}

TEST_F(FilesTest, CancelledOpenDialogChangesNothing) {
    useWindow();
    const Snapshot before = snapshot();
    // Cancel is queued like a path and used up by the next dialog.
    FileDialog::setNextCancel();
    trigger("Open1");
    EXPECT_EQ(FileDialog::requests().size(), 1);
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    expectUnchanged(before);
}

// --- Save and Save As ---

TEST_F(FilesTest, SaveAsAsksForANameTitledWithTheCurrentOneAndWritesTheWorkingCopy) {
    // No current file yet: two blanks stand between "Save" and "as...".
    form().NewDeviceClick(7);
    const QString first = path(QStringLiteral("first.vtrcfg"));
    FileDialog::setNextPath(first);
    trigger("SaveAs1");
    ASSERT_EQ(FileDialog::requests().size(), 1);
    EXPECT_EQ(FileDialog::requests()[0].options.title, QStringLiteral("Save  as..."));
    EXPECT_EQ(FileDialog::requests()[0].options.filter, kFilter);
    // No name was ever chosen, so the dialog has nothing to offer.
    EXPECT_EQ(FileDialog::requests()[0].options.fileName, QString());
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
    EXPECT_EQ(ReadFile(first).size(), ConfigFileFormat::kSavedSize);
    // Compares the whole file, padding included, with bytes put together without the code that
    // saves.
    EXPECT_EQ(decrypted(first), savedPlaintext(form().workingImage()));
    EXPECT_EQ(form().currentFileName(), first);
    EXPECT_EQ(title(), QStringLiteral("File: first.vtrcfg"));
    // After a save the working copy is the new reference, so nothing counts as edited any more.
    EXPECT_TRUE(form().referenceImage() == form().workingImage());

    // With a current file its whole name is in the title; a name without extension gets one.
    form().workingImage().device().setName(QStringLiteral("Second"));
    // Given without an extension; the file has to appear as second.vtrcfg.
    FileDialog::setNextPath(path(QStringLiteral("second")));
    trigger("SaveAs1");
    EXPECT_EQ(FileDialog::requests()[1].options.title,
              QStringLiteral("Save ") + first + QStringLiteral(" as..."));
    const QString second = path(QStringLiteral("second.vtrcfg"));
    EXPECT_EQ(form().currentFileName(), second);
    EXPECT_EQ(LoadConfigFile(second).image.device().name(), QStringLiteral("Second"));
    EXPECT_TRUE(LoadConfigFile(second).image == form().workingImage());
    // The second save must leave the first file alone: the two differ in the device name.
    EXPECT_NE(decrypted(first), decrypted(second));
}

TEST_F(FilesTest, SaveWritesTheCurrentFileWithoutAskingAndReopensToTheSameImage) {
    const QString file = write(QStringLiteral("rack.vtrcfg"), encrypted(sampleImage("Rack")));
    open(file);
    // Two edits in different sections, so that a save of only one section would be noticed.
    form().workingImage().device().setCycleTime(42);
    form().workingImage().user(3).setName(QStringLiteral("ops"));
    // Drops the request made by open(), so that the check below is about Save alone.
    FileDialog::clearRequests();
    trigger("Save1");
    EXPECT_TRUE(FileDialog::requests().isEmpty());
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
    EXPECT_EQ(decrypted(file), savedPlaintext(form().workingImage()));
    EXPECT_TRUE(form().referenceImage() == form().workingImage());

    const ConfigImage saved = form().workingImage();
    // Changes the value once more after the save. Without this, reopening would pass even if it
    // loaded nothing; now the 42 has to come from the file.
    form().workingImage().device().setCycleTime(1);
    open(file);
    EXPECT_TRUE(form().workingImage() == saved);
}

TEST_F(FilesTest, ConvertedFileIsReplacedInTheCurrentLayoutOnlyBySave) {
    const QByteArray old = CutFile(PlaintextEarly(), ActiveCipherKey());
    const QString file = write(QStringLiteral("old.vtrcfg"), old);
    ASSERT_TRUE(open(file, Answer::Convert));
    // Converting took place in memory only; the bytes on disk are still those of the early layout.
    EXPECT_EQ(ReadFile(file), old);

    trigger("Save1");
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
    EXPECT_EQ(ReadFile(file).size(), ConfigFileFormat::kSavedSize);
    // The length 5 is given so that the zero after the text is part of the comparison.
    EXPECT_EQ(decrypted(file).left(5), QByteArray("1.60\0", 5));
    EXPECT_EQ(decrypted(file), savedPlaintext(form().workingImage()));
    // The save also updates the working copy, whose version text was empty after the conversion.
    EXPECT_EQ(form().workingImage().versionText(), QStringLiteral("1.60"));
}

TEST_F(FilesTest, SaveWithoutACurrentNameAsksForOneTitledSaveAs) {
    // A name chosen before is offered again.
    const QString earlier = write(QStringLiteral("earlier.vtrcfg"), encrypted(sampleImage("E")));
    open(earlier);
    // A new configuration has no current file, yet the name last used stays known and is offered
    // in the dialog.
    form().NewDeviceClick(0);
    FileDialog::clearRequests();
    const QString file = path(QStringLiteral("new.vtrcfg"));
    FileDialog::setNextPath(file);
    trigger("Save1");
    ASSERT_EQ(FileDialog::requests().size(), 1);
    EXPECT_EQ(FileDialog::requests()[0].options.title, QStringLiteral("SaveAs"));
    EXPECT_EQ(FileDialog::requests()[0].options.filter, kFilter);
    EXPECT_EQ(FileDialog::requests()[0].options.fileName, earlier);
    EXPECT_EQ(decrypted(file), savedPlaintext(form().workingImage()));
    EXPECT_EQ(form().currentFileName(), file);
    EXPECT_EQ(title(), QStringLiteral("File: new.vtrcfg"));
}

TEST_F(FilesTest, CancelledSaveDialogsWriteAndChangeNothing) {
    for (const char* action : {"Save1", "SaveAs1"}) {
        SCOPED_TRACE(action);
        // Starting a new configuration takes the current name away, so that Save has to ask as
        // well and both commands reach a dialog that can be cancelled.
        form().NewDeviceClick(3);
        form().workingImage().device().setName(QStringLiteral("Unsaved"));
        const Snapshot before = snapshot();
        FileDialog::setNextCancel();
        trigger(action);
        EXPECT_TRUE(MessageBox::shown().isEmpty());
        // This test writes no file of its own, so a single match would come from the cancelled
        // command.
        EXPECT_TRUE(QDir(dir.path()).entryList({"*.vtrcfg"}).isEmpty());
        const Snapshot now = snapshot();
        EXPECT_EQ(now.working.device().name(), before.working.device().name());
        EXPECT_TRUE(now.reference == before.reference);
        EXPECT_EQ(now.fileName, before.fileName);
    }
}

// Every save onto an existing file the user did not open asks first; only Yes replaces it.
struct OverwriteCase {
    const char* name;
    const char* action;
    // Such a name skips the dialog in Save, but the user never picked it, so an existing file
    // still needs the question.
    bool fromDownload;  // the current name is one proposed after a download, without a folder
    MessageBox::Button answer;
};

TEST_F(FilesTest, ExistingFileIsReplacedOnlyAfterYes) {
    // Three ways to reach an existing file, each with both answers.
    const OverwriteCase cases[] = {
        {"Save As, No", "SaveAs1", false, MessageBox::No},
        {"Save As, Yes", "SaveAs1", false, MessageBox::Yes},
        {"Save without a name, No", "Save1", false, MessageBox::No},
        {"Save without a name, Yes", "Save1", false, MessageBox::Yes},
        {"Save of a proposed name, No", "Save1", true, MessageBox::No},
        {"Save of a proposed name, Yes", "Save1", true, MessageBox::Yes},
    };
    // A proposed name has no folder: it names a file in the working folder.
    struct WorkingFolder {
        // The folder is noted when the object is made, before it is changed below. The destructor
        // puts it back even when an ASSERT ends the test early; the working folder belongs to the
        // whole process, so later tests would otherwise run in a deleted one.
        QString previous = QDir::currentPath();
        ~WorkingFolder() { QDir::setCurrent(previous); }
    } restore;
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    for (const OverwriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray oldBytes = encrypted(sampleImage("Old"));
        const QString name = QStringLiteral("Vtr-Rack-10.1.2.3.vtrcfg");
        // Written anew in every turn, so that a Yes in one case does not change what the next one
        // finds.
        const QString existing = write(name, oldBytes);
        form().NewDeviceClick(5);
        form().workingImage().device().setName(QStringLiteral("Newer"));
        // With a proposed name no path is queued, as no dialog is expected; otherwise the dialog
        // returns the existing file.
        if (c.fromDownload)
            form().setCurrentFileName(name);
        else
            FileDialog::setNextPath(existing);
        // Taken after the name was set: in the proposed case a No must leave exactly that bare
        // name.
        const Snapshot before = snapshot();
        MessageBox::clearShown();
        // Must be queued before the trigger, because the question is asked and answered while the
        // command runs.
        MessageBox::setNextAnswer(c.answer);

        trigger(c.action);

        ASSERT_EQ(MessageBox::shown().size(), 1);
        EXPECT_EQ(MessageBox::last().text, kOverwrite);
        EXPECT_EQ(MessageBox::last().kind, MessageBox::Kind::Warning);
        EXPECT_EQ(MessageBox::last().buttons, MessageBox::Yes | MessageBox::No);
        if (c.answer == MessageBox::Yes) {
            EXPECT_EQ(decrypted(existing), savedPlaintext(form().workingImage()));
            // A proposed name turns into the full path once saved, so a later change of the
            // working folder cannot redirect the next Save.
            EXPECT_EQ(form().currentFileName(), existing);
            EXPECT_TRUE(QFileInfo(form().currentFileName()).isAbsolute());
            EXPECT_TRUE(form().referenceImage() == form().workingImage());
        } else {
            EXPECT_EQ(ReadFile(existing), oldBytes);
            EXPECT_EQ(form().currentFileName(), before.fileName);
            // After No the edit is still pending, so the reference copy must not have moved.
            EXPECT_TRUE(form().referenceImage() == before.reference);
        }
        // Once saved, the file is the configuration's own: the next Save asks nothing.
        if (c.answer == MessageBox::Yes) {
            MessageBox::clearShown();
            // Uses the same file again: it exists, but the user has now agreed to it.
            trigger("Save1");
            EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();
        }
    }
}

TEST_F(FilesTest, SaveToAFileThatCannotBeWrittenReportsItAndKeepsTheState) {
    const QString file = write(QStringLiteral("kept.vtrcfg"), encrypted(sampleImage("Kept")));
    open(file);
    form().workingImage().device().setName(QStringLiteral("Unsaved"));
    const Snapshot before = snapshot();
    // The folder does not exist, so the file cannot be created and the write itself fails.
    FileDialog::setNextPath(path(QStringLiteral("no-such-folder/x.vtrcfg")));
    trigger("SaveAs1");
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::last().kind, MessageBox::Kind::Error);
    EXPECT_TRUE(MessageBox::last().text.startsWith(QStringLiteral("Cannot write")))
        << MessageBox::last().text.toStdString();
    // The name and the reference copy may change only after a write that succeeded; otherwise the
    // edit would count as saved and the next Save would aim at a file that is not there.
    EXPECT_EQ(form().currentFileName(), before.fileName);
    EXPECT_EQ(title(), before.title);
    EXPECT_TRUE(form().referenceImage() == before.reference);
    EXPECT_EQ(form().workingImage().device().name(), QStringLiteral("Unsaved"));
    // The file that was open before keeps its contents, as Save As had a different target.
    EXPECT_EQ(LoadConfigFile(file).image.device().name(), QStringLiteral("Kept"));
}

// --- New ---

TEST_F(FilesTest, NewModelFromTheMenuStartsItsConfigurationInTheSetupView) {
    const QString file = write(QStringLiteral("before.vtrcfg"), encrypted(sampleImage("Before")));
    open(file);
    // Marks the old configuration with a version that New must carry over, in contrast to the
    // fields it replaces.
    form().workingImage().header().setFirmwareMajor(3);
    // Moves the page, the view and the upload entries away from their starting state, so that the
    // checks for a started configuration cannot pass by chance.
    pages()->setCurrentIndex(5);
    form().ShowConnectView();
    line(uploadDialog(), "uName")->setText(QStringLiteral("someone"));
    box(uploadDialog(), "CheckBox2")->setChecked(true);

    const ModelInfo* model = FindModel(QStringLiteral("Vtr-2E20-M"));
    ASSERT_NE(model, nullptr);
    // The menu items are named after the tag of their model, so the item is found through the
    // catalogue and not by its place in the menu.
    QAction* item =
        find<QAction>(QStringLiteral("NewModel%1").arg(model->tag).toLatin1().constData());
    EXPECT_EQ(item->text(), QStringLiteral("Vtr-2E20-M"));
    item->trigger();

    const ConfigImage& image = form().workingImage();
    EXPECT_EQ(image.versionText(), QStringLiteral("1.60"));
    EXPECT_EQ(image.device().name(), QStringLiteral("Vtr-2E20-M"));
    EXPECT_EQ(image.header().inputCount(), 2);
    EXPECT_EQ(image.header().modemFitted(), 1);
    EXPECT_EQ(image.header().currentRating(), 20.0f);
    EXPECT_EQ(image.device().mainAHigh(), 20.0f);
    EXPECT_EQ(image.device().mainBHigh(), 20.0f);
    EXPECT_EQ(image.user(0).name(), InstallationSettings::current().templateAdminName);
    // New leaves the firmware version as the previous configuration had it.
    EXPECT_EQ(image.header().firmwareMajor(), 3);
    expectStartedConfiguration(QString());
    EXPECT_EQ(title(), QStringLiteral("File: "));
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << shownTexts().join('|').toStdString();

    // The whole image is the catalogue's configuration for the model (the clock aside).
    ConfigImage expected = image;
    MakeNewConfiguration(expected, *model, InstallationSettings::current());
    // The time section may hold the moment of creation, which can differ between the two runs, so
    // it is taken over before comparing.
    expected.copySectionFrom(image, kTimeSection);
    EXPECT_TRUE(expected == image);
}

// --- Edits not yet saved ---

// New, Open, Download and closing the window ask before pending edits would be lost: Save keeps
// them in the file, Discard drops them, Cancel changes nothing.
TEST_F(FilesTest, PendingEditsAreSavedDiscardedOrKeptBeforeTheyWouldBeLost) {
    const QString file = write(QStringLiteral("edited.vtrcfg"), encrypted(sampleImage("Kept")));
    const QString other = write(QStringLiteral("other.vtrcfg"), encrypted(sampleImage("Other")));
    // Opens the file afresh and types a new name. The edit goes through the field because that is
    // what marks the page, seen as the star on its tab, and so makes it a pending edit.
    const auto edit = [&] {
        ASSERT_FALSE(open(file));
        QLineEdit* name = find<QLineEdit>("DeviceName");
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Edited"));
        ASSERT_EQ(pages()->tabText(0), QStringLiteral("* Device"));
        // Reopening can itself raise the question when the turn before ended in Cancel; that box
        // must not be counted by asked().
        MessageBox::clearShown();
        resetFileDialogs();
    };
    // Exactly one question with all three buttons. It reads the last box, so the list has to be
    // cleared before each command.
    const auto asked = [] {
        ASSERT_EQ(MessageBox::shown().size(), 1);
        EXPECT_EQ(MessageBox::last().text, QLatin1String(TForm1::kUnsavedQuestion));
        EXPECT_EQ(MessageBox::last().buttons,
                  MessageBox::Save | MessageBox::Discard | MessageBox::Cancel);
    };
    // Commands that replace the working copy, each with the device name that proves it went on:
    // the model's name for New, "Other" for Open.
    const struct {
        const char* name;
        std::function<void()> act;
        QString nameAfter;  // the working copy's device name when the command went on
    } commands[] = {
        {"New", [&] { find<QAction>("NewModel0")->trigger(); }, QLatin1String(ModelByTag(0).text)},
        {"Open",
         [&] {
             FileDialog::setNextPath(other);
             trigger("Open1");
         },
         QStringLiteral("Other")},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        edit();
        Snapshot before = snapshot();
        MessageBox::setNextAnswer(MessageBox::Cancel);
        c.act();
        asked();
        // After Cancel the typed edit is still in the working copy, and the star on the tab shows
        // that it is still pending.
        expectUnchanged(before);
        EXPECT_EQ(pages()->tabText(0), QStringLiteral("* Device"));

        edit();
        MessageBox::setNextAnswer(MessageBox::Discard);
        c.act();
        asked();
        EXPECT_EQ(form().workingImage().device().name(), c.nameAfter);
        // Discard lets the command go on but leaves the file as it was.
        EXPECT_EQ(LoadConfigFile(file).image.device().name(), QStringLiteral("Kept"));

        edit();
        MessageBox::setNextAnswer(MessageBox::Save);
        c.act();
        asked();
        EXPECT_EQ(form().workingImage().device().name(), c.nameAfter);
        // The edit reached the old file before the command replaced the working copy.
        EXPECT_EQ(LoadConfigFile(file).image.device().name(), QStringLiteral("Edited"));
        // Save has put "Edited" into the file; the next command needs "Kept" there again for its
        // Discard check.
        write(QStringLiteral("edited.vtrcfg"), encrypted(sampleImage("Kept")));
    }

    edit();
    // Download is tested only with Cancel: the question has to come before its dialog, which must
    // stay hidden.
    MessageBox::setNextAnswer(MessageBox::Cancel);
    form().ShowConnectView();
    click("downloadBtn");
    asked();
    EXPECT_FALSE(windows->downloadDLG().isVisible());

    // The edit survived the cancelled download, so leaving the program has to ask about it again.
    MessageBox::clearShown();
    MessageBox::setNextAnswer(MessageBox::Cancel);
    trigger("Exit1");
    asked();
    EXPECT_TRUE(form().isVisible());
    MessageBox::clearShown();
    MessageBox::setNextAnswer(MessageBox::Discard);
    // Closing the window directly asks the same as the menu's Exit; with Discard the window goes
    // and the file keeps its old contents.
    form().close();
    asked();
    EXPECT_FALSE(form().isVisible());
    EXPECT_EQ(LoadConfigFile(file).image.device().name(), QStringLiteral("Kept"));
}

}  // namespace
