#pragma once

#include <QWidget>
#include <functional>

#include "devices/DeviceRecord.h"

class DeviceListBox;
class QMenu;

// The left column of the main window: "Voltaro Select:", the device list, its three buttons and
// its two pop-up menus. It shows records and reports the user's commands; what they do is the
// main window's.
class DeviceListPanel : public QWidget {
    Q_OBJECT

  public:
    struct Handlers {
        std::function<void()> select;    // the user selected an item (ListBox1Click)
        std::function<void()> add;       // AddVtr
        std::function<void()> addModal;  // pop-up "&Add Voltaro"
        std::function<void()> edit;      // pop-up "&Edit"
        std::function<void()> remove;    // Button6 and pop-up "&Delete"
        std::function<void()> clear;     // Button7 and pop-up "&Clear List"
        std::function<void()> discover;  // pop-up "D&iscover"
        std::function<void()> download;  // pop-up "&Download"
        std::function<void()> upload;    // pop-up "Upload"
    };

    DeviceListPanel(QWidget* parent, const Handlers& handlers);

    // Shows one item per record; nothing is selected afterwards and the list is at its top.
    void fill(const TVtrArray& records);
    void clear();
    // The slot of the selected device, or -1 when no item is selected.
    int selectedSlot() const;
    // The text of the selected item; empty when none is.
    QString selectedText() const;
    void selectNothing();
    // Repaints the marks of the record's item.
    void showMarks(const DeviceRecord& record);

  private:
    // A right press: an item under the pointer is selected without running the selection
    // handler and gets the item menu; empty space gets the other menu.
    void ListBox1MouseDown(const QPoint& pos, const QPoint& globalPos);

    DeviceListBox* ListBox1;
    QMenu* itemPopup;
    QMenu* noItemPopup;
};
