// The service history at the size of a service team's years: 1,000 drives, 20,000 visits
// (20 each), 200,000 captures (10 a visit, four channels of 200 samples with the noise of a
// real drive), an "as found" and an "as left" snapshot and an error history read per visit.
// Built once into the build folder and reused (KELVARA_HISTORY_BENCH_REBUILD=1 builds it anew).
//
// Measures what an engineer waits for: a drive's timeline, a diff of two snapshots, a search
// (each is to take under 50 ms), and what tuning waits for: recording a capture (under 5 ms,
// with the commit on disk). Prints the database's size per capture.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <cmath>
#include <cstdio>
#include <random>

#include "history/history_adapters.h"
#include "history/history_sql.h"
#include "history/history_store.h"
#include "history/snapshot_diff.h"
#include "params/error_records.h"
#include "params/parameter_set.h"

namespace {

using namespace kelvara;

// The store's size: 1,000 drives × 20 visits × 10 captures gives kCaptures = 200,000, computed in
// 64 bits; Complete compares the captures table against it.
constexpr int kDrives = 1000;
constexpr int kVisitsPerDrive = 20;
constexpr int kCapturesPerVisit = 10;
constexpr qint64 kCaptures = static_cast<qint64>(kDrives) * kVisitsPerDrive * kCapturesPerVisit;

// Each drive picks kKinds[d % 8] and kSites[d % 5], and each visit picks kNotes[(d + v) % 10];
// every modulus equals its array's length.
const char* const kKinds[] = {"Press", "Lathe", "Conveyor", "Winder", "Mill", "Pick-and-place", "Saw", "Extruder"};
const char* const kSites[] = {"Plant 1", "Plant 2", "Hall B", "Zhongshan works", "Line 4"};
const char* const kNotes[] = {"annual check", "replaced encoder cable", "noise on axis", "gearbox changed",
                              "commissioning", "retuned after motor swap", "following error at high speed",
                              "customer reports vibration", "no findings", "belt tension adjusted"};

QString StorePath() { return QStringLiteral(KELVARA_BENCH_DIR "/history-bench.sqlite"); }

HistoryUrl Url(const QString& path) {
  HistoryUrl u;
  u.path = path;
  return u;
}

// Gains vary by drive and visit, so stored sets differ. For example, drive 3, visit 2 gives Kp =
// 500 + (21 + 2) % 400 = 523, Ki = 5, Kd = 153 and 4,000 encoder lines. The as-left snapshot uses
// visit + 1, so each visit's two snapshots differ in Kp and Ki.
ParameterSet BaseSet(int drive, int visit) {
  ParameterSet s;
  s.SetRaw(ParameterId::kPositionKp, 500 + (drive * 7 + visit) % 400);
  s.SetRaw(ParameterId::kPositionKi, (drive + visit) % 20);
  s.SetRaw(ParameterId::kPositionKd, 150 + drive % 100);
  s.SetRaw(ParameterId::kKaff, 0);
  s.SetRaw(ParameterId::kGearNumerator, 1);
  s.SetRaw(ParameterId::kGearDenominator, 1);
  s.SetRaw(ParameterId::kFollowErrLimit, 10000);
  s.SetRaw(ParameterId::kEncoderLines, 2500 + 500 * (drive % 4));
  s.SetRaw(ParameterId::kTopSpeed, 3333);
  s.SetRaw(ParameterId::kAccel, 10);
  s.SetRaw(ParameterId::kLength, {0, 40000});
  s.SetRaw(ParameterId::kInterval, 100);
  s.SetRaw(ParameterId::kRepeat, 32767);
  return s;
}

// A step response with the noise a real drive's feedback carries.
CaptureRecord Capture(std::mt19937& rng, const QDateTime& at, double gain) {
  // The noise is unit Gaussian from the caller's generator, so a fixed seed gives the same store
  // on every build.
  std::normal_distribution<float> noise(0.0f, 1.0f);
  CaptureRecord r;
  r.taken = at;
  r.window = QStringLiteral("Position Tuning");
  r.traceTime = QStringLiteral("1.2s");
  r.samplePeriodMs = 6;
  r.parameters = {{QStringLiteral("Kp"), QString::number(600 * gain)}, {QStringLiteral("V_top"), QStringLiteral("999.9 r/min")}};
  CaptureChannel p{QStringLiteral("p_err"), QStringLiteral("counts"), {}};
  CaptureChannel v{QStringLiteral("v_bak"), QStringLiteral("r/min"), {}};
  CaptureChannel i{QStringLiteral("i_bak"), QStringLiteral("mA"), {}};
  CaptureChannel ref{QStringLiteral("p_ref"), QStringLiteral("counts"), {}};
  // There are 200 samples at 6 ms each, 1.2 s in all, matching traceTime.
  for (int k = 0; k < 200; ++k) {
    const double t = k * 0.006;
    p.samples.push_back(std::round(static_cast<float>(120 * gain * std::exp(-t * 8) * std::sin(t * 30)) + noise(rng)));
    // v_bak and i_bak are converted from raw units: fractions.
    v.samples.push_back(static_cast<float>(std::round((1000 * (1 - std::exp(-t * 12)) + 3 * noise(rng)) / 0.29296875) * 0.29296875));
    i.samples.push_back(static_cast<float>(std::round((850 * gain * std::exp(-t * 5) * std::cos(t * 25) + 20 * noise(rng)) / 40.69) * 40.69));
    // The reference ramps to 40,000 counts over 0.8 s and then holds. At k = 100, t = 0.6, so the
    // value is 30,000.
    ref.samples.push_back(static_cast<float>(std::round(40000 * std::min(1.0, t / 0.8))));
  }
  r.channels = {p, v, i, ref};
  return r;
}

// Each entry fills the same five fields of a FigureLine. Settling is derived from the overshoot so
// the three figures move together.
std::vector<FigureLine> Figures(double overshoot, double peak) {
  return {{QStringLiteral("Velocity overshoot"), QStringLiteral("%"), 1, overshoot, false},
          {QStringLiteral("Peak following error"), QStringLiteral("counts"), 0, peak, false},
          {QStringLiteral("Settling"), QStringLiteral("ms"), 1, 40 + overshoot, false}};
}

// Returns false if the query fails, returns no row or counts fewer than kCaptures, so an empty or
// half-built store is rebuilt rather than measured.
bool Complete(HistoryStore& store) {
  auto q = store.sql().Select(QStringLiteral("SELECT count(*) FROM captures"));
  return q && q->next() && q->value(0).toLongLong() >= kCaptures;
}

// The store, built when missing or incomplete.
std::unique_ptr<HistoryStore> BenchStore() {
  // The store is reused unless KELVARA_HISTORY_BENCH_REBUILD is exactly "1" or the file is missing
  // or incomplete. A new build goes into a ".building" file first and is moved into place only
  // once finished.
  QDir().mkpath(QStringLiteral(KELVARA_BENCH_DIR));
  if (qEnvironmentVariable("KELVARA_HISTORY_BENCH_REBUILD") != QLatin1String("1") && QFileInfo::exists(StorePath())) {
    auto opened = HistoryStore::Open(Url(StorePath()));
    if (opened.store && Complete(*opened.store)) return std::move(opened.store);
  }
  const QString building = StorePath() + QStringLiteral(".building");
  // The WAL and shared-memory sidecar files of a previous interrupted build are removed too, so
  // the new database starts empty.
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(building + QLatin1String(suffix));
  {
    auto opened = HistoryStore::Open(Url(building));
    if (!opened.store) {
      std::fprintf(stderr, "%s\n", qPrintable(opened.error));
      return nullptr;
    }
    HistoryStore& s = *opened.store;
    // Building only: one sync at the end instead of one per commit.
    s.sql().Run(QStringLiteral("PRAGMA synchronous = OFF"));
    std::mt19937 rng(425);
    const QDateTime start(QDate(2022, 1, 3), QTime(8, 0));
    std::fprintf(stderr, "building the history benchmark store (%lld captures) in %s ...\n",
                 static_cast<long long>(kCaptures), qPrintable(building));
    // Each drive's 20 visits go into one batch: per visit, two snapshots, one error read and ten
    // captures, so there are 1,000 commits in all. Progress is printed every 100 drives.
    for (int d = 0; d < kDrives; ++d) {
      s.BeginBatch();
      DriveDetails details;
      details.name = QStringLiteral("%1 %2").arg(QLatin1String(kKinds[d % 8])).arg(d, 4, 10, QLatin1Char('0'));
      details.site = QLatin1String(kSites[d % 5]);
      details.notes = QStringLiteral("axis %1 of line %2").arg(d % 6).arg(d / 6);
      const HistoryId drive = *s.AddDrive(details, {}, start).value;
      for (int v = 0; v < kVisitsPerDrive; ++v) {
        // Visits fall 45 days apart, offset by d % 30 days so that drives do not share dates.
        // Within a visit the records follow in time order: as found, errors, captures a minute
        // apart, as left, end.
        const QDateTime day = start.addDays(v * 45 + d % 30);
        const HistoryId visit = *s.BeginVisit(drive, QStringLiteral("engineer%1").arg(d % 12),
                                              QLatin1String(kNotes[(d + v) % 10]), QStringLiteral("window"), day).value;
        s.RecordSnapshot(visit, SnapshotKind::kAsFound, SnapshotValuesOf(BaseSet(d, v)), {}, day.addSecs(60));
        std::vector<std::uint16_t> errors(10);
        // Each of the ten error words is zero four times in five; otherwise it holds a single bit
        // among the lowest seven.
        for (auto& e : errors) e = static_cast<std::uint16_t>(rng() % 5 == 0 ? (1u << (rng() % 7)) : 0);
        s.RecordErrorRead(visit, DecodeErrorHistory(errors), day.addSecs(90));
        for (int c = 0; c < kCapturesPerVisit; ++c) {
          // The gain rises with capture and visit. For example, c = 9 and v = 19 give 0.8 + 0.18 +
          // 0.19 = 1.17.
          const double gain = 0.8 + 0.02 * c + 0.01 * v;
          s.RecordCapture(visit, Capture(rng, day.addSecs(120 + 60 * c), gain), Figures(3 + gain * 4, 100 * gain));
        }
        s.RecordSnapshot(visit, SnapshotKind::kAsLeft, SnapshotValuesOf(BaseSet(d, v + 1)), {}, day.addSecs(3600));
        s.EndVisit(visit, {}, std::nullopt, day.addSecs(3700));
      }
      if (!s.CommitBatch()) {
        std::fprintf(stderr, "building failed: %s\n", qPrintable(s.sql().error()));
        return nullptr;
      }
      if (d % 100 == 99) std::fprintf(stderr, "  %d drives\n", d + 1);
    }
    // The checkpoint folds the WAL into the main file before it is moved. Synchronous goes back to
    // FULL for later use.
    s.sql().Run(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    s.sql().Run(QStringLiteral("PRAGMA synchronous = FULL"));
  }
  // The building store was closed at the end of the block above, so the old files can be removed
  // and the new one renamed with no handle open on either.
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(StorePath() + QLatin1String(suffix));
  QFile::rename(building, StorePath());
  auto opened = HistoryStore::Open(Url(StorePath()));
  return std::move(opened.store);
}

// Set in main before any benchmark runs; every benchmark dereferences it.
HistoryStore* g_store = nullptr;

void BM_OpenDriveTimeline(benchmark::State& state) {
  HistoryId drive = 1;
  for (auto _ : state) {
    auto t = g_store->Timeline(drive);
    if (!t.ok() || t.value->size() != kVisitsPerDrive) state.SkipWithError("timeline");
    benchmark::DoNotOptimize(t);
    // This steps through drive ids 1..1000 by 37. Because 37 and 1,000 share no factor, the walk
    // reaches every id before repeating: 1, 38, 75, …
    drive = (drive - 1 + 37) % kDrives + 1;
  }
}
BENCHMARK(BM_OpenDriveTimeline)->Unit(benchmark::kMillisecond);

void BM_DiffTwoSnapshots(benchmark::State& state) {
  HistoryId a = 1;
  for (auto _ : state) {
    // One drive's first "as found" against another drive's last "as left".
    auto x = g_store->Snapshot(a);
    auto y = g_store->Snapshot(40000 - a);
    if (!x.ok() || !*x.value || !y.ok() || !*y.value) state.SkipWithError("snapshot");
    const SnapshotDiff d = DiffSnapshots(**x.value, **y.value);
    benchmark::DoNotOptimize(d);
    // a cycles over 1..20,000 and is paired with 40,000 − a, so both ids stay within the 40,000
    // snapshots.
    a = a % 20000 + 1;
  }
}
BENCHMARK(BM_DiffTwoSnapshots)->Unit(benchmark::kMillisecond);

void BM_Search(benchmark::State& state) {
  const QString queries[] = {QStringLiteral("press"), QStringLiteral("encoder cable"), QStringLiteral("followingerr"),
                             QStringLiteral("lathe 0017"), QStringLiteral("zhongshan vibration"), QStringLiteral("a")};
  std::size_t k = 0;
  for (auto _ : state) {
    // The six queries are used in turn, so the mean covers broad and narrow searches.
    auto hits = g_store->Search(queries[k % 6]);
    if (!hits.ok()) state.SkipWithError("search");
    benchmark::DoNotOptimize(hits);
    ++k;
  }
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);

void BM_RecordCapture(benchmark::State& state) {
  // A visit of its own, removed again afterwards (the benchmark may; the tool never deletes).
  DriveDetails d;
  d.name = QStringLiteral("bench recording drive");
  const HistoryId drive = *g_store->EnsureDrive(d).value;
  const HistoryId visit = *g_store->BeginVisit(drive, QStringLiteral("bench"), {}, QStringLiteral("window")).value;
  std::mt19937 rng(7);
  const CaptureRecord record = Capture(rng, QDateTime::currentDateTime(), 1.0);
  const std::vector<FigureLine> figures = Figures(5, 100);
  // Every iteration adds another capture to the same visit, so the visit grows as the benchmark
  // runs.
  for (auto _ : state) {
    auto r = g_store->RecordCapture(visit, record, figures);
    if (!r.ok()) state.SkipWithError(qPrintable(r.error));
  }
  SqlRunner& sql = g_store->sql();
  // Rows are deleted children first: figures, captures, the drive's search terms, the visit, then
  // the drive. This leaves the shared store as built for the next run.
  sql.Exec(QStringLiteral("DELETE FROM capture_figures WHERE capture_id IN (SELECT id FROM captures WHERE visit_id = ?)"), {visit});
  sql.Exec(QStringLiteral("DELETE FROM captures WHERE visit_id = ?"), {visit});
  sql.Exec(QStringLiteral("DELETE FROM search_terms WHERE drive_id = ?"), {drive});
  sql.Exec(QStringLiteral("DELETE FROM visits WHERE id = ?"), {visit});
  sql.Exec(QStringLiteral("DELETE FROM drives WHERE id = ?"), {drive});
}
BENCHMARK(BM_RecordCapture)->Unit(benchmark::kMillisecond);

void PrintSize(HistoryStore& store) {
  // The file size is divided by the capture count, so snapshots, visits, error reads and indexes
  // are spread over the captures.
  const qint64 file = QFileInfo(StorePath()).size();
  auto q = store.sql().Select(QStringLiteral(
      "SELECT count(*), avg(length(samples)), avg(length(samples) + length(parameters) + length(figures) + length(channels)) FROM captures"));
  if (!q || !q->next()) return;
  const qint64 n = q->value(0).toLongLong();
  // The raw 3,200 bytes are 4 channels × 200 samples × 4-byte floats.
  std::printf("history store: %.1f MB for %lld captures (with 20,000 visits, 40,000 snapshots, 20,000 error reads): "
              "%.0f bytes per capture in all; a capture's samples (4 x 200) take %.0f bytes (raw 3,200), "
              "its row %.0f bytes before indexes\n",
              file / 1e6, static_cast<long long>(n), static_cast<double>(file) / static_cast<double>(n),
              q->value(1).toDouble(), q->value(2).toDouble());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Benchmark flags are parsed before the store is built, which can take a long time on first run.
  // The store must exist before the benchmarks run, and a failed build exits with 1.
  benchmark::Initialize(&argc, argv);
  auto store = BenchStore();
  if (!store) return 1;
  g_store = store.get();
  PrintSize(*store);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
