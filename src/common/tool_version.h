#pragma once
// The tool's name and version as files and reports record it.
#include <QString>

namespace kelvara {

// "Kelvara 1.0.1"
QString ToolVersionText();

}  // namespace kelvara
