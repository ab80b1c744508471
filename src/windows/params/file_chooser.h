#pragma once
// Where the parameter commands ask for a file name; tests answer without a dialog.
#include <QString>

class QWidget;

namespace kelvara {

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // Empty when the user cancelled.
  virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                               const QString& filter) = 0;
  virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& filter) = 0;
};

// The system's file dialogs.
class DialogFileChooser : public FileChooser {
 public:
  QString SaveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                       const QString& filter) override;
  QString OpenFileName(QWidget* parent, const QString& caption, const QString& filter) override;
};

}  // namespace kelvara
