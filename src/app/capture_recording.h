#pragma once
// Every new capture of a chart window goes to the service history's visit: its channels,
// sample period, parameters in force and step figures. The digital monitor, which captures
// without pause, is not recorded.
namespace kelvara {

struct AppContext;
class CaptureTools;

// Returns `tools` (null stays null).
CaptureTools* RecordCaptures(CaptureTools* tools, AppContext& ctx);

}  // namespace kelvara
