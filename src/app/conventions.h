#pragma once
// The two conventions every tool window keeps: a busy operation, and the reaction to a lost
// link.
#include <QString>

#include <QCoro/QCoroTask>

class QWidget;
class QTimer;

namespace kelvara {

struct AppContext;

// Start of a busy operation: busy lamp, CommIdle false.
void BeginBusy(AppContext& ctx);
// End of it, whether it succeeded or gave up: CommIdle true, idle lamp.
void EndBusy(AppContext& ctx);

// The link-lost reaction: the message (title "Com Error！"), then CommIdle true and the idle
// lamp (unless `usesCommIdle` is false, as for the error check window), then the window
// disabled and its timer stopped. ToolWindowOpen stays true until the window is closed.
// `window` and `timer` may be gone by the time the user closes the message.
QCoro::Task<> ReportLinkLost(AppContext& ctx, QWidget* window, QTimer* timer,
                             QString message, bool usesCommIdle = true);

}  // namespace kelvara
