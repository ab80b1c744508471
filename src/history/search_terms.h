#pragma once
// Word search over drive names, notes, visit notes and error names, the same on SQLite and
// PostgreSQL: the words of each text are kept in a table of terms (lower case, and the parts of
// a joined word such as "FollowingErr" as well), and a query finds the drives that hold, for
// every word typed, a term starting with it.
#include <QString>
#include <QStringList>

namespace kelvara {

// The terms a text is found by: its words folded to lower case, each also split at its
// case changes and between letters and digits ("FollowingErr" -> followingerr, following, err;
// "Press3A" -> press3a, press, 3a). Distinct, at most 64 characters each.
QStringList SearchTerms(const QString& text);

// The words of a query, folded to lower case.
QStringList QueryWords(const QString& query);

// The upper bound of the terms that start with `prefix` (byte order): prefix + U+10FFFF.
QString PrefixEnd(const QString& prefix);

}  // namespace kelvara
