// The access code setting reader on any settings text: it never crashes, and a text it cannot
// read as INI never yields the factory code.
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/ini_text.h"
#include "common/access_code.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const kelvara::AccessCodeSetting setting = kelvara::ParseAccessCodeText(text);
  const kelvara::IniParse ini = kelvara::ParseIniText(text);
  if (!ini.ok() && setting.record) std::abort();
  if (setting.record && setting.record->iterations < 1) std::abort();
  if (ini.ok()) {
    // Removing the group keeps the rest readable, and leaves no [access] group behind.
    const kelvara::IniParse rest = kelvara::ParseIniText(kelvara::WithoutIniGroup(text, QStringLiteral("access")));
    if (rest.groups.contains(QStringLiteral("access"))) std::abort();
  }
  return 0;
}
