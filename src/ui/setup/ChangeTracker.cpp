/*
 * Keeps one changed mark per page and the upload selection in step: a page's mark change goes on
 * to the upload box of the section it edits. State is updated before its signal is emitted, so a
 * slot that reads the tracker back sees the new value.
 */
#include "ui/setup/ChangeTracker.h"

#include <algorithm>

#include "config/ConfigImage.h"

ChangeTracker::ChangeTracker(const ConfigImage& working, const ConfigImage& reference,
                             QObject* parent)
    : QObject(parent), working_(working), reference_(reference) {}

void ChangeTracker::MarkPageChanged(int page) {
    if (page < 0 || page >= kPageCount)
        return;
    if (!marked_[static_cast<size_t>(page)]) {
        marked_[static_cast<size_t>(page)] = true;
        emit markChanged(page, true);
    }
    // Outside the test above, so a further edit ticks the box again when the user had cleared it
    // on a page already marked.
    setUploadBox(UploadPlan::BoxOfPage(page), true);
}

void ChangeTracker::MarkPageUnchanged(int page) {
    if (page < 0 || page >= kPageCount || !marked_[static_cast<size_t>(page)])
        return;
    marked_[static_cast<size_t>(page)] = false;
    emit markChanged(page, false);
    setUploadBox(UploadPlan::BoxOfPage(page), false);
}

void ChangeTracker::ClearPageMarks() {
    for (int page = 0; page < kPageCount; ++page) {
        if (marked_[static_cast<size_t>(page)]) {
            marked_[static_cast<size_t>(page)] = false;
            emit markChanged(page, false);
        }
    }
}

void ChangeTracker::RefreshPageMark(int page) {
    if (page < 0 || page >= kPageCount)
        return;
    // The result depends on content, not on edit history: typing a value and then restoring the
    // old one removes the mark again.
    if (working_.sectionEquals(reference_, SectionOfPage(page).number))
        MarkPageUnchanged(page);
    else
        MarkPageChanged(page);
}

bool ChangeTracker::anyMarked() const {
    return std::find(marked_.begin(), marked_.end(), true) != marked_.end();
}

bool ChangeTracker::isMarked(int page) const {
    return page >= 0 && page < kPageCount && marked_[static_cast<size_t>(page)];
}

void ChangeTracker::setUploadBox(int box, bool ticked) {
    // A box already in the wanted state emits nothing, which ends the loop when a listener hands
    // back the value it was just told.
    if (box < 1 || box > UploadPlan::kBoxCount || selection_.boxTicked(box) == ticked)
        return;
    selection_.tickBox(box, ticked);
    emit uploadBoxChanged(box, ticked);
}

void ChangeTracker::clearUploadSelection() {
    for (int box = 1; box <= UploadPlan::kBoxCount; ++box)
        setUploadBox(box, false);
}
