#pragma once
// A line of the tuning assistant's table of tries as the service history records it: the
// gains under their parameter-file keys ("PositionKp"), the figures measured and predicted.
#include <QString>

#include <utility>
#include <vector>

#include "drive/parameter_table.h"
#include "history/history_types.h"
#include "tuning/tries_table.h"

namespace kelvara {

// `keys` names the table's gain columns ("Kp") by parameter; a column not named is left out.
TuningTry TryRecord(const tuning::TriesTable& tries, int index,
                    const std::vector<std::pair<QString, ParameterId>>& keys);

}  // namespace kelvara
