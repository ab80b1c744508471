#pragma once
// The two conventions every tool window keeps: a busy operation, and the reaction to a lost
// link. A window reaches them through its ToolScope (app/tool_scope.h); the flags are the
// arbiter's to write (app/tool_window_arbiter.h).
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

// What the link-lost reaction does to the busy state once the user has read its message.
enum class LinkLostBusy {
  End,           // CommIdle true and the idle lamp: the operation is over
  CommIdleOnly,  // CommIdle true, the lamp left as it is
  Leave,         // neither (a window that does not use them, or leaves them to what follows)
};

// The link-lost reaction: the message (title "Com Error！"), then the busy state as `busy`
// says, then the window disabled and its timer stopped. ToolWindowOpen stays true until the
// window is closed. `window` and `timer` may be gone by the time the user closes the message.
QCoro::Task<> ReportLinkLost(AppContext& ctx, QWidget* window, QTimer* timer, QString message,
                             LinkLostBusy busy);
// The same with CommIdle and the lamp freed, or (`usesCommIdle` false, as for the error check
// window) left alone.
QCoro::Task<> ReportLinkLost(AppContext& ctx, QWidget* window, QTimer* timer,
                             QString message, bool usesCommIdle = true);

}  // namespace kelvara
