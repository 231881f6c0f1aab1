#pragma once

#include <QChar>
#include <QString>

// Strict dotted IPv4 text: four decimal groups of one to three digits, no leading zeros.
// Malformed text raises ValidationError; a broken contract (overall length, number of dots)
// raises AssertionFailure. Messages quote the text as the caller gave it.

// The n-th (1-based) run between separators; empty when there are fewer than n runs.
QString GetPiece(const QString& text, int n, QChar separator);
int CountChar(const QString& text, QChar c);
// True when every character is a decimal digit; true for the empty text.
bool AllDigits(const QString& text);
// "192.168.0.1" -> "192168000001" after the length, dot and group checks.
QString IPStringToTriplets(const QString& dotted);
// Digit and range checks of a triplet form; `dotted` serves only the messages.
void CheckTriplets(const QString& triplets, const QString& dotted);
void ValidateIPString(const QString& dotted);
// The value of octet `index` (1..4) of a valid address; 0 for any other index.
int GetIPOctet(const QString& dotted, int index);
