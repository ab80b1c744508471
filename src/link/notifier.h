#pragma once
// The one place every message box goes through. Inside a sequence it is awaited: the
// sequence resumes when the user has closed the box.
#include <QString>

#include <utility>

#include <QCoro/QCoroTask>

namespace kelvara {

enum class MessageIcon { None, Exclamation, Information, Critical };

struct Message {
  Message() = default;
  Message(QString text_, QString title_, MessageIcon icon_ = MessageIcon::None,
          QString details_ = {})
      : text(std::move(text_)), title(std::move(title_)), icon(icon_),
        details(std::move(details_)) {}
  QString text;
  QString title;
  MessageIcon icon = MessageIcon::None;
  QString details;  // extra explanation behind a "Show Details" button; empty for none
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual QCoro::Task<> Show(Message message) = 0;
};

// Titles and texts shared by several places.
namespace text {
inline const QString kComErrorTitle = QStringLiteral("Com Error\uFF01");
inline const QString kPromptTitle = QStringLiteral("Prompt!");
inline const QString kConfigureComFirst = QStringLiteral("Please configure COM first!");
inline const QString kShutDownOtherWindow =
    QStringLiteral("Please shut down the other window first!");
inline const QString kConnectionAndRestart = QStringLiteral("Please connection and restart\uFF01");
inline const QString kDownloadSuccessfully = QStringLiteral("Download successfully!");
}  // namespace text

}  // namespace kelvara
