#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QTest>

// Typing as the user does, for the setup pages' tests.

// Types into a field: focus, select all, Delete, the keys.
inline void Retype(QLineEdit* field, const QString& keys) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, keys);
}

// Leaves the field that has the focus with Tab, and lets a refusal put the focus back.
inline void LeaveField() {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::qWait(0);
}
