#pragma once

#include <QObject>
#include <array>

#include "config/ImageLayout.h"
#include "protocol/UploadPlan.h"

class ConfigImage;

// Which setup pages differ from the reference copy, and which sections the next upload sends.
// A page's mark shows as "* " before its tab caption, and marking it ticks the upload box of the
// section it edits. The tracker owns the upload selection: the upload
// dialog's check boxes show it and hand the user's clicks to setUploadBox(). It holds no
// widgets: the Setup view and the upload dialog follow its signals.
class ChangeTracker : public QObject {
    Q_OBJECT

  public:
    static constexpr int kPageCount = ::kPageCount;

    ChangeTracker(const ConfigImage& working, const ConfigImage& reference,
                  QObject* parent = nullptr);

    // Marks page i (once) and ticks its upload box, also when it was marked already.
    void MarkPageChanged(int page);
    // Only for a marked page: removes the mark and clears its upload box.
    void MarkPageUnchanged(int page);
    // Removes every mark; the upload selection stays as it is.
    void ClearPageMarks();
    // Compares page i's section of the two images and marks or unmarks the page.
    void RefreshPageMark(int page);

    bool isMarked(int page) const;
    // Some page holds edits that no save, upload or new baseline has taken yet.
    bool anyMarked() const;

    // Ticks or clears upload box `box` (1..13; others are ignored).
    void setUploadBox(int box, bool ticked);
    // Clears every upload box.
    void clearUploadSelection();
    const UploadPlan::Selection& uploadSelection() const { return selection_; }

  signals:
    void markChanged(int page, bool marked);
    // Upload box `box` (1..13) was ticked or cleared.
    void uploadBoxChanged(int box, bool ticked);

  private:
    const ConfigImage& working_;
    const ConfigImage& reference_;
    std::array<bool, kPageCount> marked_{};
    UploadPlan::Selection selection_;
};
