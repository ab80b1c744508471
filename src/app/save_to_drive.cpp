#include "app/save_to_drive.h"

#include "app/app_context.h"
#include "link/drive_link.h"
#include "link/frame.h"
#include "link/notifier.h"
#include "link/registers.h"
#include "link/serial_port_io.h"

namespace kelvara {

namespace {
constexpr int kAttempts = 12;
constexpr int kStoreWaitMs = 120;  // the drive answers after storing
}  // namespace

QCoro::Task<> SaveToDrive(AppContext& ctx) {
  if (!ctx.port.IsOpen()) {
    co_await ctx.notifier.Show({text::kConfigureComFirst, text::kComErrorTitle});
    co_return;
  }
  DriveLink& link = ctx.link;
  bool saved = false;
  {
    LinkLease lease = co_await link.Acquire();
    for (int attempt = 0; attempt < kAttempts && !saved; ++attempt) {
      co_await link.SendFrame(kDeviceAddress, kFnWrite, reg::kSaveParameters,
                              reg::kSaveParametersValue);
      co_await link.WaitMs(link.TurnaroundWait());
      co_await link.WaitMs(kStoreWaitMs);
      co_await link.ReceiveFrame(kDeviceAddress, kFnWrite);
      if (link.state().ErrCount == 0) {
        co_await link.WaitMs(link.TurnaroundWait());
        saved = true;
      }
    }
  }  // the link is free again before the message waits for the user
  if (saved) {
    co_await ctx.notifier.Show({QStringLiteral("Download successfully!"), text::kPromptTitle});
  } else {
    co_await ctx.notifier.Show({text::kComErrorTitle, text::kComErrorTitle});
  }
}

}  // namespace kelvara
