// A recording process for the reliability tests: records captures into a visit of a drive in
// a loop, each in its own transaction, and says "committed N" after each commit, so that a
// test can kill it at any moment and know what must have survived.
//
//   history_writer URL DRIVE COUNT      COUNT 0: until killed
#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

#include "history/history_store.h"
#include "history_samples.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: history_writer URL DRIVE COUNT\n");
    return 2;
  }
  const auto url = kelvara::ParseHistoryUrl(args[1]);
  if (!url.url) {
    std::fprintf(stderr, "%s\n", qPrintable(url.error));
    return 2;
  }
  auto opened = kelvara::HistoryStore::Open(*url.url);
  if (!opened.store) {
    std::fprintf(stderr, "%s\n", qPrintable(opened.error));
    return 1;
  }
  kelvara::HistoryStore& store = *opened.store;
  kelvara::DriveDetails drive;
  drive.name = args[2];
  const auto d = store.EnsureDrive(drive);
  const auto v = d.ok() ? store.BeginVisit(*d.value, QStringLiteral("writer"), {}, QStringLiteral("command line"))
                        : kelvara::StoreResult<kelvara::HistoryId>::Fail(d.error);
  if (!v.ok()) {
    std::fprintf(stderr, "%s\n", qPrintable(v.error));
    return 1;
  }
  const long count = args[3].toLong();
  for (long n = 1; count == 0 || n <= count; ++n) {
    const auto r = store.RecordCapture(*v.value, kelvara::test::SampleCapture(QDateTime::currentDateTime(), static_cast<float>(n)),
                                       kelvara::test::SampleFigures(static_cast<double>(n), 1));
    if (!r.ok()) {
      std::fprintf(stderr, "capture %ld: %s\n", n, qPrintable(r.error));
      return 1;
    }
    std::printf("committed %ld\n", n);
    std::fflush(stdout);
  }
  return 0;
}
