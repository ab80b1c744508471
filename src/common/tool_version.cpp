/*
 * Builds the tool's name-and-version text from a build-time version macro.
 */
#include "common/tool_version.h"

namespace kelvara {

QString ToolVersionText() { return QStringLiteral("Kelvara " KELVARA_VERSION_TEXT); }

}  // namespace kelvara
