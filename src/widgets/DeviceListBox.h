#pragma once

#include <QListWidget>
#include <QStyledItemDelegate>

#include "devices/DeviceRecord.h"

// The device list: one item per device list record, sorted by name without regard to case and
// with numbers by their value, each drawn in the colour of its record's marks. Only a left click
// or the keyboard selects through the usual way; a right press is handed to the main window,
// which chooses the pop-up menu.
// The selected device is the highlighted item, always: every left click on an item (also on the
// one already selected) and every keyboard move reports a selection, while a click on empty space
// or with Ctrl held never takes the highlight away.
class DeviceListBox : public QListWidget {
    Q_OBJECT

  public:
    static constexpr int kItemHeight = 13;
    // Item data: the record's slot in the store and its two marks.
    static constexpr int kSlotRole = Qt::UserRole;
    static constexpr int kIsNewRole = Qt::UserRole + 1;
    static constexpr int kRebootPendingRole = Qt::UserRole + 2;

    // Fill colours (0xRRGGBB).
    static constexpr quint32 kSelectedRebootColour = 0x800000;
    static constexpr quint32 kNewColour = 0xE6FEFE;
    static constexpr quint32 kRebootColour = 0xFF0000;

    explicit DeviceListBox(QWidget* parent = nullptr);

    // Replaces every item by one per record, in the list's own order; nothing is selected and
    // the list shows its first item.
    void fill(const TVtrArray& records);
    // Updates the marks an item shows for the record in `slot`.
    void showMarks(const DeviceRecord& record);
    // The highlighted item and its record's slot; null and -1 when nothing is highlighted.
    QListWidgetItem* selectedItem() const;
    int selectedSlot() const;
    // Selects the item at `row` (or nothing for -1) without reporting a selection by the user.
    void selectQuietly(int row);

    // The fill colour of an item, by the marks and whether it is selected; invalid: the list's
    // own background.
    static QColor FillColour(bool selected, bool isNew, bool rebootPending);

  signals:
    // The user selected an item with the mouse or the keyboard.
    void userSelected(int row);
    // A right press at `pos` (viewport coordinates).
    void rightPressed(const QPoint& pos, const QPoint& globalPos);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    void onCurrentRowChanged(int row);

    bool quiet_ = false;
};

// Draws one list item as the device list does: fill by the marks, text 5 pixels from the left
// edge at the top of the item.
class DeviceListDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
