#pragma once

#include "ui/setup/RecordListPage.h"

class QComboBox;
class QDate;
class QDateEdit;
class QLineEdit;
class QTime;
class QTimeEdit;

// The "Timed Events" page: up to sixteen named events, one at a time as picked in
// "Select Event:", whose list ends with the commands to add and delete events. Each event
// switches an outlet or a named group at a start date and time, once or repeatedly.
class TimedEventsPage : public RecordListPage {
    Q_OBJECT

  public:
    static constexpr int kIndex = 11;

    explicit TimedEventsPage(SetupContext& context);

    // Handlers, named after their controls.
    void timedEventDateChange();
    void timedEventTimeChange();

  protected:
    // The Apply To list rebuilt, the pickers on the current date and time, "Never" shown.
    void fillOwnFields() override;
    // The name, then the date and time (a stored one that cannot be shown is thrown, and the
    // lists after them stay empty), then the lists.
    void showFields() override;
    // Deletes the first event named as the name field shows, after a confirmation.
    void deleteRecord() override;

  private:
    // Sets both pickers without running their handlers.
    void showDateTime(const QDate& date, const QTime& time);

    QLineEdit* timedEventName;
    QDateEdit* timedEventDate;
    QTimeEdit* timedEventTime;
    QComboBox* timedEventRepeat;
    QComboBox* timedEventControl;
};
