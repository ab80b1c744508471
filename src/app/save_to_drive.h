#pragma once
#include <QCoro/QCoroTask>

namespace kelvara {

struct AppContext;

// Makes the drive store its parameters: one guarded write of 1 to the save register, with a
// longer reply wait because the drive answers only once it has stored them. Waits its turn
// for the link, so it never starts an exchange while another sequence holds it.
QCoro::Task<> SaveToDrive(AppContext& ctx);

}  // namespace kelvara
