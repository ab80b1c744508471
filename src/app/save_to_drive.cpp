#include "app/save_to_drive.h"

#include "app/app_context.h"
#include "link/drive_link.h"
#include "link/frame.h"
#include "link/guarded_exchange.h"
#include "link/notifier.h"
#include "link/registers.h"
#include "link/serial_port_io.h"

namespace kelvara {

namespace {
// The drive answers only after storing its parameters: 120 ms more before the first poll.
constexpr ExchangePolicy kSave{12, ExchangePolicy::Wait::Turnaround, 120, true};
}  // namespace

QCoro::Task<> SaveToDrive(AppContext& ctx) {
  if (!ctx.port.IsOpen()) {
    co_await ctx.notifier.Show({text::kConfigureComFirst, text::kComErrorTitle});
    co_return;
  }
  // The link is free again before the message waits for the user.
  const bool saved = (co_await GuardedExchange(ctx.link, kFnWrite, reg::kSaveParameters,
                                               reg::kSaveParametersValue, kSave))
                         .has_value();
  if (saved) {
    co_await ctx.notifier.Show({QStringLiteral("Download successfully!"), text::kPromptTitle});
  } else {
    co_await ctx.notifier.Show({text::kComErrorTitle, text::kComErrorTitle});
  }
}

}  // namespace kelvara
