// The history's pure parts: URLs, the search's words, the sample blob.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "cli/history_command.h"
#include "history/history_url.h"
#include "history/sample_codec.h"
#include "history/search_terms.h"

namespace kelvara {
namespace {

// Each row gives a URL and the fields it must parse to. The path is empty for PostgreSQL, the
// other fields are empty for SQLite, and the port is 0 where none is given. Both SQLite spellings
// give the same absolute path. Brackets are stripped from an IPv6 host, and a socket directory may
// come from a host= query or a percent-encoded host.
TEST(HistoryUrl, ReadsTheSqliteAndPostgresqlForms) {
  const struct {
    const char* text;
    bool sqlite;
    const char* path;
    const char* user;
    const char* host;
    int port;
    const char* db;
  } cases[] = {
      {"sqlite:/var/lib/k/h.sqlite", true, "/var/lib/k/h.sqlite", "", "", 0, ""},
      {"sqlite:///var/lib/k/h.sqlite", true, "/var/lib/k/h.sqlite", "", "", 0, ""},
      {"postgresql://db.plant/kelvara", false, "", "", "db.plant", 0, "kelvara"},
      {"postgres://li@db.plant:6543/kelvara", false, "", "li", "db.plant", 6543, "kelvara"},
      {"postgresql://[::1]:5433/k", false, "", "", "::1", 5433, "k"},
      {"postgresql:///kelvara?host=/run/postgresql", false, "", "", "/run/postgresql", 0, "kelvara"},
      {"postgresql://li@%2Frun%2Fpostgresql/kelvara", false, "", "li", "/run/postgresql", 0, "kelvara"},
  };
  for (const auto& c : cases) {
    const HistoryUrlResult r = ParseHistoryUrl(QString::fromLatin1(c.text));
    // ASSERT stops at the first URL that fails to parse, so the field checks never dereference an
    // empty result.
    ASSERT_TRUE(r.url) << c.text << ": " << r.error.toStdString();
    EXPECT_EQ(r.url->IsSqlite(), c.sqlite) << c.text;
    EXPECT_EQ(r.url->path, QLatin1String(c.path)) << c.text;
    EXPECT_EQ(r.url->user, QLatin1String(c.user)) << c.text;
    EXPECT_EQ(r.url->host, QLatin1String(c.host)) << c.text;
    EXPECT_EQ(r.url->port, c.port) << c.text;
    EXPECT_EQ(r.url->dbname, QLatin1String(c.db)) << c.text;
  }
}

// Every refusal carries a reason naming the offending part, such as the place a password should go
// instead or the unknown parameter. The reason must never contain the password text.
TEST(HistoryUrl, RefusesWhatItCannotUseWithoutRepeatingASecret) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"postgresql://li:s3cret-pw@db/kelvara", "~/.pgpass"},
      {"postgresql://db/kelvara?password=s3cret-pw", "PGPASSWORD"},
      {"postgresql://db", "names no database"},
      {"postgresql://db:99999/k", "port"},
      {"postgresql://db/k?sslmode=maybe", "sslmode"},
      {"postgresql://db/k?options=-c%20x", "not one Kelvara knows"},
      {"mysql://db/k", "neither"},
      {"sqlite:", "needs a file"},
      {"", "empty"},
  };
  for (const auto& c : cases) {
    const HistoryUrlResult r = ParseHistoryUrl(QString::fromLatin1(c.text));
    EXPECT_FALSE(r.url) << c.text;
    EXPECT_TRUE(r.error.contains(QLatin1String(c.why))) << c.text << ": " << r.error.toStdString();
    EXPECT_FALSE(r.error.contains(QStringLiteral("s3cret"))) << c.text;
  }
}

// The command line wins over the environment, which wins over the saved setting. An empty
// environment value counts as unset and falls through. With none given, the default is
// Kelvara/history.sqlite under XDG_DATA_HOME, or under ~/.local/share when that variable is unset.
TEST(HistoryUrl, TheCommandLineComesFirstThenTheEnvironmentThenTheSetting) {
  using O = std::optional<QString>;
  const O cli = QStringLiteral("sqlite:/a"), env = QStringLiteral("sqlite:/b"), set = QStringLiteral("sqlite:/c");
  EXPECT_EQ(ChooseHistoryUrl(cli, env, set).url->path, QStringLiteral("/a"));
  EXPECT_EQ(ChooseHistoryUrl(O(), env, set).url->path, QStringLiteral("/b"));
  EXPECT_EQ(ChooseHistoryUrl(O(), O(QString()), set).url->path, QStringLiteral("/c"));
  // The variable is changed for this whole test process, so it is unset again right after. Later
  // checks then see the home-based default.
  qputenv("XDG_DATA_HOME", "/srv/data");
  EXPECT_EQ(ChooseHistoryUrl(O(), O(), O()).url->path, QStringLiteral("/srv/data/Kelvara/history.sqlite"));
  qunsetenv("XDG_DATA_HOME");
  EXPECT_EQ(ChooseHistoryUrl(O(), O(), O()).url->path,
            QDir::homePath() + QStringLiteral("/.local/share/Kelvara/history.sqlite"));
  // A bad URL is named by where it came from, not passed over for the next.
  const HistoryUrlResult bad = ChooseHistoryUrl(O(), O(QStringLiteral("postgresql://u:pw@h/d")), set);
  // A bad environment URL is not skipped in favour of the setting. The error starts with the
  // variable's name, so the user can tell where it came from.
  EXPECT_FALSE(bad.url);
  EXPECT_TRUE(bad.error.startsWith(QStringLiteral("KELVARA_HISTORY"))) << bad.error.toStdString();
}

// A word yields its full lowercase form first, then its parts split at case changes and at
// letter-digit boundaries. Repeated terms appear once, so "press" is listed only once. Text with
// only spaces and punctuation gives no terms. QueryWords splits on runs of whitespace and
// lowercases each word.
TEST(SearchTerms, SplitsJoinedWordsAndFoldsCase) {
  EXPECT_EQ(SearchTerms(QStringLiteral("FollowingErr")),
            (QStringList{"followingerr", "following", "err"}));
  EXPECT_EQ(SearchTerms(QStringLiteral("Press-3A, press")), (QStringList{"press", "3a"}));
  EXPECT_EQ(SearchTerms(QStringLiteral("Axis7")), (QStringList{"axis7", "axis", "7"}));
  EXPECT_EQ(SearchTerms(QStringLiteral("ABCDrive")), (QStringList{"abcdrive", "abc", "drive"}));
  EXPECT_TRUE(SearchTerms(QStringLiteral(" ;-- ")).isEmpty());
  EXPECT_EQ(QueryWords(QStringLiteral("Encoder  CAB")), (QStringList{"encoder", "cab"}));
}

TEST(SampleCodec, KeepsEveryBitAndRefusesDamage) {
  CaptureChannel a{QStringLiteral("p_err"), QStringLiteral("counts"), {}};
  // The values are whole numbers from -8 to 8, which the size check below expects to pack tightly.
  for (int k = 0; k < 600; ++k) a.samples.push_back(static_cast<float>(k % 17) - 8);
  CaptureChannel b{QStringLiteral("odd"), QString::fromUtf8("µA"),
                   {0.1f, -0.0f, std::numeric_limits<float>::infinity(), std::nanf(""), 3.4e38f, 1e-45f}};
  CaptureChannel empty{QStringLiteral("none"), QString(), {}};
  const std::vector<CaptureChannel> channels{a, b, empty};
  const QByteArray blob = EncodeSamples(channels);
  // 600 floats would take 2400 bytes raw. The whole blob, with all three channels, must stay under
  // 600 bytes, which is less than one byte per sample.
  EXPECT_LT(blob.size(), 600 * 4 / 4);  // whole counts pack well
  const auto back = DecodeSamples(blob);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ((*back)[1].unit, QString::fromUtf8("µA"));
  for (std::size_t c = 0; c < 3; ++c) {
    const auto& in = channels[c].samples;
    ASSERT_EQ((*back)[c].samples.size(), in.size());
    // memcmp of an empty channel would be handed null pointers.
    if (!in.empty()) EXPECT_EQ(0, std::memcmp((*back)[c].samples.data(), in.data(), in.size() * sizeof(float)));
  }
  // Decoding must fail on empty input, on the header followed by junk, on a blob with its last
  // three bytes cut off, and on a blob whose declared size is absurd.
  EXPECT_FALSE(DecodeSamples(QByteArray()));
  EXPECT_FALSE(DecodeSamples(QByteArray("KSC1") + QByteArray(20, 'x')));
  EXPECT_FALSE(DecodeSamples(blob.left(blob.size() - 3)));
  QByteArray huge = blob;
  // Overwriting byte 4 makes the declared size enormous, so decoding has to report failure instead
  // of trusting it.
  huge[4] = '\x7f';  // a plain size of 2 GB
  EXPECT_FALSE(DecodeSamples(huge));
}

// TakeDriveHistoryOptions removes --drive and --history with their values from args and keeps the
// remaining arguments in their order. It reports problems through the why string.
TEST(DriveHistoryOptions, AreTakenOutOfACommandLineThatRecords) {
  QStringList args{"save", "p.json", "--port", "COM3", "--drive", "Press 3", "--history", "sqlite:/x"};
  DriveHistoryOptions o;
  QString why;
  ASSERT_TRUE(TakeDriveHistoryOptions(args, &o, &why)) << why.toStdString();
  EXPECT_EQ(args, (QStringList{"save", "p.json", "--port", "COM3"}));
  EXPECT_EQ(o.drive, QStringLiteral("Press 3"));
  EXPECT_EQ(o.history, QStringLiteral("sqlite:/x"));
  // The bad cases are: a missing value at the end, an option where the value belongs, a repeated
  // --drive, a blank name, and --history given without --drive.
  const struct {
    QStringList args;
    const char* why;
  } bad[] = {
      {{"save", "--drive"}, "needs a value"},
      {{"save", "--drive", "--port", "COM3"}, "needs a value"},
      {{"--drive", "a", "--drive", "b"}, "twice"},
      {{"--drive", " "}, "needs a name"},
      {{"--history", "sqlite:/x"}, "give --drive"},
  };
  for (const auto& c : bad) {
    // The call edits its list in place, so each case works on a copy.
    QStringList a = c.args;
    DriveHistoryOptions x;
    EXPECT_FALSE(TakeDriveHistoryOptions(a, &x, &why));
    EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
  }
}

}  // namespace
}  // namespace kelvara
