#pragma once
// COMn on Linux: the symlink comN in the ports folder if there is one (the emulator makes
// it), otherwise the n-th serial port of the system, USB adapters first.
#include <QString>
#include <QStringList>

namespace kelvara {

// ${XDG_CONFIG_HOME:-$HOME/.config}/kelvara/ports
QString PortLinkFolder();

// Orders device names as the COM numbering counts them: ttyUSB*, then ttyACM*, then ttyS*,
// each in numeric order; other names are dropped.
QStringList OrderSerialDevices(const QStringList& deviceNames);

// The device path for COMn (n from 1), or an empty string when there is none.
QString ResolveComPort(int number);

}  // namespace kelvara
