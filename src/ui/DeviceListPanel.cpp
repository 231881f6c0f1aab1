/*
 * Lays out the device list, its buttons and its two menus, and passes the user's actions to the
 * handlers given at construction. Delete and clear share one handler between button and menu,
 * while adding has one for each. Filling, marking and selecting are left to ListBox1. A selection
 * by the user reaches the select handler; those made by this class go through selectQuietly and do
 * not.
 */
#include "ui/DeviceListPanel.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include "widgets/DeviceListBox.h"
#include "widgets/FormBuilder.h"

using namespace FormBuilder;

namespace {

// An empty handler gives an entry that does nothing when chosen. The menu is the context object,
// so the connection ends with it.
QAction* menuItem(QMenu* menu, const char* name, const QString& caption,
                  const std::function<void()>& handler) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    if (handler)
        QObject::connect(action, &QAction::triggered, menu, handler);
    return action;
}

void separator(QMenu* menu, const char* name) {
    menu->addSeparator()->setObjectName(QLatin1String(name));
}

QMenu* popup(QWidget* parent, const char* name) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QLatin1String(name));
    return menu;
}

}  // namespace

// The parent must not be null, because the menus are created on its window.
DeviceListPanel::DeviceListPanel(QWidget* parent, const Handlers& handlers) : QWidget(parent) {
    setObjectName(QStringLiteral("deviceListPanel"));
    label(this, "Label1", QStringLiteral("Voltaro Select:"), 8, 5);
    ListBox1 = new DeviceListBox(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(8, 24, 177, 320);
    QPushButton* AddVtr = button(this, "AddVtr", QStringLiteral("&Add Voltaro"), 12, 350, 176, 25);
    QPushButton* Button6 =
        button(this, "Button6", QStringLiteral("D&elete Voltaro "), 8, 381, 176, 25);
    QPushButton* Button7 = button(this, "Button7", QStringLiteral("&Clear List"), 8, 412, 176, 25);

    // The menus belong to the window so that they close and go with it.
    itemPopup = popup(parent->window(), "itemPopup");
    menuItem(itemPopup, "Item1", QStringLiteral("&Download"), handlers.download);
    menuItem(itemPopup, "Upload2", QStringLiteral("Upload"), handlers.upload);
    separator(itemPopup, "N3");
    menuItem(itemPopup, "Edit1", QStringLiteral("&Edit"), handlers.edit);
    menuItem(itemPopup, "Delete1", QStringLiteral("&Delete"), handlers.remove);
    noItemPopup = popup(parent->window(), "noItemPopup");
    menuItem(noItemPopup, "AddVoltaro2", QStringLiteral("&Add Voltaro"), handlers.addModal);
    menuItem(noItemPopup, "NoItem1", QStringLiteral("D&iscover"), handlers.discover);
    menuItem(noItemPopup, "ClearList1", QStringLiteral("&Clear List"), handlers.clear);

    // These connections take the handlers without the test for empty that menuItem makes, so
    // select, add, remove and clear must be set.
    connect(ListBox1, &DeviceListBox::userSelected, this, handlers.select);
    connect(ListBox1, &DeviceListBox::rightPressed, this, &DeviceListPanel::ListBox1MouseDown);
    connect(AddVtr, &QPushButton::clicked, this, handlers.add);
    connect(Button6, &QPushButton::clicked, this, handlers.remove);
    connect(Button7, &QPushButton::clicked, this, handlers.clear);
}

void DeviceListPanel::fill(const TVtrArray& records) {
    ListBox1->fill(records);
}

// Goes through fill with no records, so the list is reset in the same way as when it is filled.
void DeviceListPanel::clear() {
    ListBox1->fill({});
}

int DeviceListPanel::selectedSlot() const {
    return ListBox1->selectedSlot();
}

QString DeviceListPanel::selectedText() const {
    const QListWidgetItem* item = ListBox1->selectedItem();
    return item ? item->text() : QString();
}

void DeviceListPanel::selectNothing() {
    // Row -1 stands for no item.
    ListBox1->selectQuietly(-1);
}

void DeviceListPanel::showMarks(const DeviceRecord& record) {
    ListBox1->showMarks(record);
}

// The position is needed twice: pos in the list's coordinates to find the item, globalPos in
// screen coordinates to place the menu. A press on empty space leaves the selection as it was.
void DeviceListPanel::ListBox1MouseDown(const QPoint& pos, const QPoint& globalPos) {
    QListWidgetItem* item = ListBox1->itemAt(pos);
    QMenu* menu = noItemPopup;
    if (item) {
        // Selected before the menu opens, so that a menu handler asking for selectedSlot gets the
        // pressed item.
        ListBox1->selectQuietly(ListBox1->row(item));
        menu = itemPopup;
    }
    ListBox1->setProperty("attachedPopup", menu->objectName());
    // Returns at once, unlike exec; the choice arrives later through the action's triggered
    // signal.
    menu->popup(globalPos);
}
