#pragma once
// A capture kept as a CSV file, and read back.
//
// The file is UTF-8 text, lines ending in "\n", no byte order mark (a reader skips one should a
// spreadsheet have added it). It opens with header lines that all begin with "# ", so that
// pandas (comment='#'), numpy.loadtxt and gnuplot skip them and a spreadsheet shows them as
// text in the first column:
//
//   # Kelvara capture
//   # format: 1
//   # tool: Kelvara 1.0.1
//   # date: 2026-12-13T10:15:02+01:00          ISO 8601 with the UTC offset
//   # port: COM3
//   # window: Position Tuning                  the window the capture belongs to
//   # trace time: 1.2s                         as the window names it
//   # sample period: 6 ms
//   # parameter: Kp = 600                      one line per parameter in force, in order
//   # figure: Velocity overshoot: 7.1 %        one line per step figure, as shown
//
// then one line of column names, each "name (unit)", the first always "time (ms)":
//
//   time (ms),p_err (counts),v_bak (r/min),i_bak (mA)
//
// then one row per sample: the time (sample index x sample period) and every channel's value
// in its unit, with '.' as the decimal point. A channel with a known resolution (the step
// between two values it can hold: 1 count, 1/24.576 A, ...) is written to a tenth of that
// step, trailing zeros dropped, so that the arithmetic's last-bit noise never shows (262.8,
// not 262.80002) and every step stays distinct; a channel without one is written as the
// shortest text that reads back as the same 32-bit float. A channel shorter than the others
// leaves its trailing fields empty.
// Header values never span lines (line breaks in them become spaces); header keys a reader
// does not know are skipped, so later versions can add lines.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <vector>

#include "trace/trace_state.h"

namespace kelvara {

struct CaptureChannel {
  QString name;  // "p_err"
  QString unit;  // "counts"
  std::vector<float> samples;
  double resolution = 0;  // the step between two values it can hold, in its unit; 0: unknown
};

struct CaptureRecord {
  QString tool;  // "Kelvara 1.0.1"
  QDateTime taken;
  QString port;
  QString window;     // "Position Tuning"
  QString traceTime;  // "1.2s"
  double samplePeriodMs = 0;
  QList<QPair<QString, QString>> parameters;  // name, value as shown
  QStringList figures;                        // "Overshoot: 37.2 %"
  std::vector<CaptureChannel> channels;
};

inline constexpr int kCaptureCsvVersion = 1;

QByteArray CaptureCsv(const CaptureRecord& record);

struct CaptureReadResult {
  std::optional<CaptureRecord> record;
  QString error;  // why not, naming the line: "line 12: "x" is not a number"
};
CaptureReadResult ReadCaptureCsv(const QByteArray& bytes);

// Writes the CSV atomically; nullopt on success, else the reason.
std::optional<QString> WriteCaptureCsv(const QString& path, const CaptureRecord& record);

// The given channels of a decoded trace, TraceLen samples each, in their units (counts, r/min,
// mA) and with their resolutions; a channel holding fewer samples is left out. A copy: the next capture may overwrite
// the trace while the file is being written.
std::vector<CaptureChannel> TraceChannels(const TraceState& trace,
                                          std::span<const Channel> channels);
// The step between two values of a decoded channel, in its unit; 0 when unknown.
double ChannelResolution(const TraceState& trace, Channel channel);

}  // namespace kelvara
