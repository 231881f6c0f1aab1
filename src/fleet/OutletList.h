#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <vector>

struct OutletRow;

// The outlets a command names, as `--outlets`, an alias or a fence request gives them: numbers
// 1 to 8, ranges ("1-3"), outlet names ("Web", compared without regard to case and to blanks
// around the name) or "all", separated by commas: "1-3,Web".
class OutletList {
  public:
    static constexpr quint8 kAllOutlets = 0xFF;

    // Reads a list whose items are separated by `separator` (a fence request may name another
    // one). Returns nullopt and sets *error for an empty list or item, a number outside 1 to 8 or
    // a range that runs backwards. Every other item is taken as an outlet's name.
    static std::optional<OutletList> parse(const QString& text, QString* error,
                                           const QString& separator = QStringLiteral(","));

    bool all() const { return all_; }
    // The outlets named by number (bit k-1 for outlet k); every bit for "all".
    quint8 numbers() const { return all_ ? kAllOutlets : numbers_; }
    // The outlets named by name, as given.
    const QStringList& names() const { return names_; }
    // True when the bar's outlet names are needed to know the outlets.
    bool needsNames() const { return !all_ && !names_.isEmpty(); }

    // The outlets on a bar whose present outlets are `rows`: the numbers as they are, each name
    // matched against the rows' names. Returns nullopt and sets *error for a name no outlet or
    // several outlets have. A number the bar lacks stays in the mask: the caller says so.
    std::optional<quint8> resolve(const std::vector<OutletRow>& rows, QString* error) const;

    // The list in its usual form: "1-3,Web" gives "1,2,3,Web"; "all".
    QString text() const;

  private:
    bool all_ = false;
    quint8 numbers_ = 0;
    QStringList names_;
};

// "1,3,5" for the outlets of a mask.
QString OutletNumbers(quint8 mask);
