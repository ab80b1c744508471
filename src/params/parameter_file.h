#pragma once
// A parameter set as a file an engineer can read, mail and keep.
//
// JSON rather than INI: Qt Core parses it strictly, so a file cut short or damaged is
// recognised as such instead of being read as fewer keys (QSettings' INI reader skips what it
// cannot read without a word); it has real numbers and strings, so a value can never be
// mistaken for text; and every language and editor reads it. The writer lays it out with
// one parameter per line, in the windows' order:
//
//   {
//     "format": "Kelvara parameter set",
//     "version": 1,
//     "model": "KTR425",
//     "saved": "2026-12-13T10:15:02.000+01:00",
//     "tool": "Kelvara 1.0.1",
//     "port": "COM3",
//     "note": "V_top, Accel, ...: the drive does not read these back; ...",
//     "parameters": [
//       {"key": "PositionKp", "value": 600, "unit": "", "registers": {"6": 600}},
//       {"key": "V_top", "value": 999.9, "unit": "r/min", "registers": {"22": 3333}},
//       {"key": "Length", "value": 70000, "unit": "counts", "registers": {"23": 1, "24": 4464}}
//     ]
//   }
//
// "registers" holds what the drive holds (and is sent on a load); "value" is the same in the
// engineering unit and must agree with it, so that a hand edit of one without the other is
// caught rather than half applied. "parameters" may hold any of the known parameters, each at
// most once (a file from the current tuning window holds only its two gains). "note" is
// optional and says where values came from when not every one was read from the drive. The version
// changes whenever a reader of an older version would misread a file; a reader refuses a
// newer version.
#include <QByteArray>
#include <QString>
#include <optional>

#include "params/parameter_set.h"

namespace kelvara {

inline constexpr int kParameterFileVersion = 1;

QByteArray ParameterFileText(const ParameterSet& set);

struct ParameterFileResult {
  std::optional<ParameterSet> set;
  // Why the file was refused, naming the key: "CAM_numerator: 300 is outside 1..255",
  // "version: 2 is newer than this tool reads (1)", "Not a Kelvara parameter file".
  QString error;
};
// Parses and validates every entry; a file with any fault gives no set at all.
ParameterFileResult ReadParameterFile(const QByteArray& bytes);

// Atomic write; nullopt on success, else the reason.
std::optional<QString> WriteParameterFile(const QString& path, const ParameterSet& set);
// Reads and validates a file from disk; a file that cannot be opened gives the reason too.
ParameterFileResult LoadParameterFile(const QString& path);

}  // namespace kelvara
