#pragma once

#include <QObject>
#include <array>

#include "config/ImageLayout.h"

class ConfigImage;

// Which setup pages differ from the reference copy. Page i edits section i + 2 of the working
// copy; its mark shows as "* " before its tab caption, and marking it ticks upload box i + 1.
// The tracker holds no widgets: the Setup view and the upload dialog follow its signals.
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
    // Removes every mark; the upload boxes stay as they are.
    void ClearPageMarks();
    // Compares page i's section of the two images and marks or unmarks the page.
    void RefreshPageMark(int page);

    bool isMarked(int page) const;
    // Some page holds edits that no save, upload or new baseline has taken yet.
    bool anyMarked() const;

  signals:
    void markChanged(int page, bool marked);
    // Upload box `box` (1..13) is to be ticked or cleared.
    void uploadBoxChanged(int box, bool ticked);

  private:
    const ConfigImage& working_;
    const ConfigImage& reference_;
    std::array<bool, kPageCount> marked_{};
};
