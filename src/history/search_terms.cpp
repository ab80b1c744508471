/*
 * Turns text into search terms. Words splits on every character that is not a letter or digit, and
 * Parts splits a word further at case changes and at letter-to-digit steps. SearchTerms folds each
 * term, cuts it to 64 characters and keeps it once, in first-seen order. QueryWords folds query
 * words the same way without splitting them.
 */
#include "history/search_terms.h"

#include <QSet>

namespace kelvara {

namespace {

constexpr int kMaxTerm = 64;

bool WordChar(QChar c) { return c.isLetterOrNumber(); }

// Words as they stand in the text (case kept).
QStringList Words(const QString& text) {
  QStringList words;
  QString word;
  for (QChar c : text) {
    if (WordChar(c)) {
      word += c;
    } else if (!word.isEmpty()) {
      words << word;
      word.clear();
    }
  }
  if (!word.isEmpty()) words << word;
  return words;
}

// "FollowingErr" -> Following, Err; "Press3A" -> Press, 3A; "ABCDrive" -> ABC, Drive.
QStringList Parts(const QString& word) {
  QStringList parts;
  QString part;
  for (qsizetype i = 0; i < word.size(); ++i) {
    const QChar c = word[i];
    if (!part.isEmpty()) {
      const QChar prev = word[i - 1];
      // An upper-case letter followed by a lower-case one starts a new part. This is how
      // "ABCDrive" gives ABC and Drive instead of a single part.
      const bool next_lower = i + 1 < word.size() && word[i + 1].isLower();
      const bool split = (prev.isLower() && c.isUpper()) ||
                         (prev.isLetter() && c.isDigit()) ||
                         (prev.isUpper() && c.isUpper() && next_lower);
      if (split) {
        parts << part;
        part.clear();
      }
    }
    part += c;
  }
  if (!part.isEmpty()) parts << part;
  return parts;
}

}  // namespace

QStringList SearchTerms(const QString& text) {
  QStringList terms;
  QSet<QString> seen;
  auto add = [&](const QString& t) {
    const QString folded = t.toCaseFolded().left(kMaxTerm);
    // Dedup happens after folding and cutting, so "Err" and "ERR" give one term.
    if (folded.isEmpty() || seen.contains(folded)) return;
    seen.insert(folded);
    terms << folded;
  };
  for (const QString& word : Words(text)) {
    add(word);
    const QStringList parts = Parts(word);
    // A word with only one part would merely repeat the whole word already added.
    if (parts.size() > 1) {
      for (const QString& p : parts) add(p);
    }
  }
  return terms;
}

QStringList QueryWords(const QString& query) {
  QStringList words;
  for (const QString& w : Words(query)) {
    const QString folded = w.toCaseFolded().left(kMaxTerm);
    // Unlike SearchTerms, the parts of a joined query word are not added, so "FollowingErr" must
    // match a stored term as a prefix in full.
    if (!words.contains(folded)) words << folded;
  }
  return words;
}

QString PrefixEnd(const QString& prefix) {
  const char32_t top = 0x10FFFF;
  return prefix + QString::fromUcs4(&top, 1);
}

}  // namespace kelvara
