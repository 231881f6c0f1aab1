#include "widgets/DeviceListBox.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {

QColor rgb(quint32 value) {
    return QColor::fromRgb(static_cast<QRgb>(value));
}

// The run of digits, or of other characters, that starts at `from`.
QStringView runAt(const QString& text, qsizetype from) {
    const bool digits = text.at(from).isDigit();
    qsizetype end = from;
    while (end < text.size() && text.at(end).isDigit() == digits)
        ++end;
    return QStringView(text).mid(from, end - from);
}

// Digit runs by their value (leading zeros aside), other runs without regard to case.
int compareRuns(QStringView a, QStringView b) {
    if (a.front().isDigit() && b.front().isDigit()) {
        while (a.size() > 1 && a.front() == QLatin1Char('0'))
            a = a.mid(1);
        while (b.size() > 1 && b.front() == QLatin1Char('0'))
            b = b.mid(1);
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        return a.compare(b);
    }
    return a.compare(b, Qt::CaseInsensitive);
}

// Names ordered as people count: "Bar 2" before "Bar 10", whatever the case of the letters.
bool namedBefore(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const QStringView runA = runAt(a, i);
        const QStringView runB = runAt(b, j);
        if (const int order = compareRuns(runA, runB))
            return order < 0;
        i += runA.size();
        j += runB.size();
    }
    return a.size() - i < b.size() - j;
}

}  // namespace

DeviceListBox::DeviceListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new DeviceListDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    connect(this, &QListWidget::currentRowChanged, this, &DeviceListBox::onCurrentRowChanged);
}

void DeviceListBox::fill(const TVtrArray& records) {
    // The list orders by text without regard to case and numbers by value; records with equal
    // names keep slot order.
    std::vector<const DeviceRecord*> order;
    order.reserve(records.size());
    for (const DeviceRecord& record : records)
        order.push_back(&record);
    std::stable_sort(order.begin(), order.end(), [](const DeviceRecord* a, const DeviceRecord* b) {
        return namedBefore(a->name(), b->name());
    });

    quiet_ = true;
    clear();
    for (const DeviceRecord* record : order) {
        auto* item = new QListWidgetItem(record->name(), this);
        item->setData(kSlotRole, record->index());
        item->setData(kIsNewRole, record->isNew());
        item->setData(kRebootPendingRole, record->rebootPending());
    }
    setCurrentRow(-1);
    clearSelection();
    scrollToTop();
    quiet_ = false;
}

void DeviceListBox::showMarks(const DeviceRecord& record) {
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem* it = item(row);
        if (it->data(kSlotRole).toInt() == record.index()) {
            it->setData(kIsNewRole, record.isNew());
            it->setData(kRebootPendingRole, record.rebootPending());
        }
    }
    viewport()->update();
}

QListWidgetItem* DeviceListBox::selectedItem() const {
    const QList<QListWidgetItem*> items = selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}

int DeviceListBox::selectedSlot() const {
    const QListWidgetItem* selected = selectedItem();
    return selected ? selected->data(kSlotRole).toInt() : -1;
}

void DeviceListBox::selectQuietly(int row) {
    quiet_ = true;
    setCurrentRow(row);
    if (row < 0)
        clearSelection();
    quiet_ = false;
}

QColor DeviceListBox::FillColour(bool selected, bool isNew, bool rebootPending) {
    if (selected)
        return rebootPending ? rgb(kSelectedRebootColour)
                             : QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    if (isNew)
        return rgb(kNewColour);
    if (rebootPending)
        return rgb(kRebootColour);
    return QColor();
}

void DeviceListBox::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        emit rightPressed(pos, event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QListWidget::mousePressEvent(event);
        return;
    }
    // A left press selects the item under the pointer whatever the modifiers, and reports it
    // even when it was selected already (a second try after a failed login); empty space
    // changes nothing.
    event->accept();
    QListWidgetItem* pressed = itemAt(pos);
    if (!pressed)
        return;
    setFocus(Qt::MouseFocusReason);
    const int row = this->row(pressed);
    selectQuietly(row);
    emit userSelected(row);
}

void DeviceListBox::mouseMoveEvent(QMouseEvent* event) {
    // Dragging with the left button held does not move the selection.
    if (event->buttons().testFlag(Qt::LeftButton)) {
        event->accept();
        return;
    }
    QListWidget::mouseMoveEvent(event);
}

void DeviceListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first press of a double click has selected the item; the second adds nothing.
    event->accept();
}

void DeviceListBox::focusInEvent(QFocusEvent* event) {
    // The view makes the first item current when it gains the focus; here gaining the focus
    // selects nothing.
    const int before = currentRow();
    quiet_ = true;
    QListWidget::focusInEvent(event);
    if (currentRow() != before) {
        setCurrentRow(before);
        if (before < 0)
            clearSelection();
    }
    quiet_ = false;
}

void DeviceListBox::onCurrentRowChanged(int row) {
    if (quiet_ || row < 0)
        return;
    // A keyboard move (also with Ctrl, which would move only the focus) selects the new item.
    quiet_ = true;
    item(row)->setSelected(true);
    quiet_ = false;
    emit userSelected(row);
}

void DeviceListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor fill =
        DeviceListBox::FillColour(selected, index.data(DeviceListBox::kIsNewRole).toBool(),
                                  index.data(DeviceListBox::kRebootPendingRole).toBool());
    painter->save();
    if (fill.isValid())
        painter->fillRect(option.rect, fill);
    painter->setClipRect(option.rect);
    painter->setFont(option.font);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect textRect = option.rect.adjusted(5, 0, 0, 0);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        QStyleOptionFocusRect focus;
        focus.rect = option.rect;
        focus.state = option.state;
        focus.backgroundColor = fill.isValid() ? fill : option.palette.color(QPalette::Base);
        QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter);
    }
    painter->restore();
}

QSize DeviceListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), DeviceListBox::kItemHeight);
}
