#include "app/save_to_drive.h"

#include "app/app_context.h"
#include "app/visit_log.h"
#include "link/drive_link.h"
#include "link/notifier.h"
#include "link/serial_port_io.h"
#include "params/drive_transfer.h"

namespace kelvara {

QCoro::Task<> SaveToDrive(AppContext& ctx) {
  if (!ctx.port.IsOpen()) {
    co_await ctx.notifier.Show({text::kConfigureComFirst, text::kComErrorTitle});
    co_return;
  }
  // The link is free again before the message waits for the user.
  const bool saved = co_await StoreDriveParameters(ctx.link);
  if (saved) {
    if (ctx.visits) ctx.visits->ParametersStored();  // the service history's "as left"
    co_await ctx.notifier.Show({text::kDownloadSuccessfully, text::kPromptTitle});
  } else {
    co_await ctx.notifier.Show({text::kComErrorTitle, text::kComErrorTitle});
  }
}

}  // namespace kelvara
