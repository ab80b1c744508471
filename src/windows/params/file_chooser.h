#pragma once
// Where the parameter commands ask for a file name; tests answer without a dialog.
#include <QString>

class QWidget;

namespace kelvara {

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // Empty when the user cancelled. `suggested` is a whole path: the dialog opens in its folder.
  virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                               const QString& filter) = 0;
  // The dialog opens in `folder`.
  virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                               const QString& filter) = 0;
};

// The system's file dialogs.
class DialogFileChooser : public FileChooser {
 public:
  QString SaveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                       const QString& filter) override;
  QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                       const QString& filter) override;
};

}  // namespace kelvara
