#pragma once

#include "ui/setup/SetupPage.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QTimeEdit;

// The "Timed Events" page: up to sixteen named events, one at a time as picked in
// "Select Event:", whose list ends with the commands to add and delete events. Each event
// switches an outlet or a named group at a start date and time, once or repeatedly.
class TimedEventsPage : public SetupPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 11;

    explicit TimedEventsPage(SetupContext& context);

    // FillTimedEventsPage: no event picked, the name empty, the lists rebuilt, the pickers on
    // the current date and time.
    void fill() override;

    // Handlers, named after their controls.
    void timedEventSelectChange();
    void timedEventNameChange();
    void timedEventNameExit();
    void timedEventDateChange();
    void timedEventTimeChange();
    void timedEventActionChange();
    void timedEventControlChange();
    void timedEventRepeatChange();

  private:
    void buildFields();
    void connectHandlers();
    // The slots holding a name, in slot order: entry k of the list is the event in namedSlots()[k].
    QList<int> namedSlots();
    // Rebuilds the list entries and shows entry `row` (-1: none) without running its handler.
    void showEventNames(int row);
    // The list row of `slot`, or -1 when the slot holds no event.
    int rowOf(int slot);
    // Picks `slot` and shows its fields; a stored date or time that cannot be shown is thrown.
    void showTimedEvent(int slot);
    // Sets both pickers without running their handlers.
    void showDateTime(const QDate& date, const QTime& time);
    void addEvent();
    void deleteEvent();
    // Another named slot than the picked event's holds `name`.
    bool nameTaken(const QString& name);

    QComboBox* timedEventSelect;
    QLineEdit* timedEventName;
    QDateEdit* timedEventDate;
    QTimeEdit* timedEventTime;
    QComboBox* timedEventRepeat;
    QComboBox* timedEventAction;
    QComboBox* timedEventControl;
    // The event slot the fields edit, or -1: the fields then store nothing.
    int slot_ = -1;
    int eventCount_ = 0;
};
