#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QTabWidget>

#include "GuiFixture.h"
#include "TypingKeys.h"
#include "config/ModelCatalogue.h"
#include "ui/TuploadDLG.h"

// The real windows with a configuration in the Setup view, and the user's ways with the pages:
// typing into fields, leaving them with Tab, picking list entries with keys or the mouse.
class SetupTest : public GuiTest {
  protected:
    // The windows with a new configuration of `model`, showing `page` of the Setup view.
    void openWithModel(const char* model, int page = 0) {
        openWindows();
        const ModelInfo* info = FindModel(QLatin1String(model));
        ASSERT_NE(info, nullptr) << model;
        MakeNewConfiguration(working(), *info, InstallationSettings::current(),
                             QDateTime::currentDateTime());
        form().startConfiguration(QStringLiteral("new.vtrcfg"));
        tabs()->setCurrentIndex(page);
        ASSERT_EQ(tabs()->currentIndex(), page);
    }
    // Fills the page shown after the test changed the working copy, and makes the reference
    // copy equal to the working copy.
    void refill() {
        form().referenceImage() = working();
        form().FillActivePage();
    }

    ConfigImage& working() { return form().workingImage(); }
    QTabWidget* tabs() { return find<QTabWidget>("pagecontrol1"); }
    QString caption(int page) { return tabs()->tabText(page); }
    bool uploadBox(int number) {
        const QByteArray name = "CheckBox" + QByteArray::number(number);
        return box(windows->uploadDLG(), name.constData())->isChecked();
    }
    bool hasFocus(const char* name) { return QApplication::focusWidget() == find<QWidget>(name); }

    void retype(const char* name, const QString& keys) { Retype(find<QLineEdit>(name), keys); }
    void leave() { LeaveField(); }
    // Picks entry `row` of a drop-down list with the keyboard.
    void pick(const char* name, int row) {
        QComboBox* list = find<QComboBox>(name);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        ASSERT_EQ(list->currentIndex(), row);
    }
    // Picks the entry `text` of a drop-down list from its opened list, with the keyboard: a
    // long list's popup covers its first entries with scroll arrows, where a click would land
    // on an arrow instead.
    void choose(const char* name, const QString& text) {
        QComboBox* list = find<QComboBox>(name);
        const int row = list->findText(text, Qt::MatchExactly);
        ASSERT_GE(row, 0) << text.toStdString();
        list->setFocus();
        list->showPopup();
        QAbstractItemView* view = list->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
        view->setCurrentIndex(view->model()->index(row, list->modelColumn()));
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!view->window()->isVisible(), kBoundMs);
    }
    QStringList entries(const char* name) {
        QComboBox* list = find<QComboBox>(name);
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->itemText(i);
        return texts;
    }
};
