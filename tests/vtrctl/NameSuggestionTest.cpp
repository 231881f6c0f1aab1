// The nearest-name rule behind "did you mean ...?".
#include <gtest/gtest.h>

#include "NameSuggestion.h"

namespace {

TEST(NameSuggestion, EditDistanceCountsInsertionsDeletionsReplacementsAndSwaps) {
    struct Case {
        const char* a;
        const char* b;
        int distance;
    };
    for (const Case& c : {Case{"", "", 0}, Case{"", "abc", 3}, Case{"status", "status", 0},
                          Case{"staus", "status", 1}, Case{"sattus", "status", 1},
                          Case{"kitten", "sitting", 3}, Case{"reboot", "", 6},
                          // Two neighbours swapped are one edit, not two.
                          Case{"jsno", "json", 1}, Case{"ab", "ba", 1}, Case{"tsatus", "status", 1},
                          Case{"jsonl", "json", 1}, Case{"abcd", "badc", 2},
                          // No substring is edited twice: swapping then inserting between the
                          // swapped letters costs more than it would in the unrestricted form.
                          Case{"ca", "abc", 3}}) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(NameSuggestion::EditDistance(QString::fromLatin1(c.a), QString::fromLatin1(c.b)),
                  c.distance);
        EXPECT_EQ(NameSuggestion::EditDistance(QString::fromLatin1(c.b), QString::fromLatin1(c.a)),
                  c.distance);
    }
}

TEST(NameSuggestion, NearestIsTheOneMeantOrNothing) {
    const QStringList verbs{"convert", "cycle", "devices", "diff", "discover", "download", "new",
                            "off",     "on",    "reboot",  "show", "status",   "upload"};
    struct Case {
        const char* given;
        const char* meant;  // "" for none
    };
    for (const Case& c : {
             Case{"staus", "status"},      // one letter left out
             Case{"dowload", "download"},  // within a third of the length
             Case{"REBOOT", "reboot"},     // case does not count
             Case{"stat", "status"},       // the only verb that begins so
             Case{"d", ""},                // too short to mean anything
             Case{"di", ""},               // begins diff and discover alike, too far from both
             Case{"xyzzy", ""},
             Case{"upgrade", ""},       // three edits away from upload: too many for 7 letters
             Case{"stauts", "status"},  // two letters swapped
             Case{"rebot", "reboot"},
         }) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(NameSuggestion::Nearest(QString::fromLatin1(c.given), verbs),
                  QString::fromLatin1(c.meant));
    }
}

}  // namespace
