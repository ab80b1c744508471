#pragma once
// A file name as a message shows it. A name may hold any byte but '/' and NUL: a newline, an
// escape sequence or a right-to-left mark in it would break the one-line message of the
// command line, repaint the terminal or disguise the name.
#include <QString>

namespace kelvara {

// The path with native separators and every control character written as an escape
// ("\n", "\t", "\x1b", "\u202e"), so that what is shown is one line and what is there.
QString ShownPath(const QString& path);

// Text taken from a file for a message: control characters escaped as above and cut to
// `limit` characters ("…" marks the cut).
QString ShownText(const QString& text, int limit = 80);

}  // namespace kelvara
