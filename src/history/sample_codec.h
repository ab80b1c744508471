#pragma once
// A capture's channels as one compact blob: each channel's name, unit and 32-bit float
// samples, the samples' bytes grouped by significance (all first bytes, then all second
// bytes, ...) so that zlib finds the runs that neighbouring samples share, then compressed.
// Samples read back bit for bit as recorded.
#include <QByteArray>
#include <optional>
#include <vector>

#include "trace/capture_csv.h"

namespace kelvara {

QByteArray EncodeSamples(const std::vector<CaptureChannel>& channels);
// Empty when the blob is not one of ours or is damaged.
std::optional<std::vector<CaptureChannel>> DecodeSamples(const QByteArray& blob);

}  // namespace kelvara
