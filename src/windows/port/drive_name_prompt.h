#pragma once
// The bar that asks, when the port has been opened, which drive is on it: the name the service
// history keeps the visit under (completed from the drives it knows, the last one named on
// this port filled in), the engineer and a note for the visit.
//
// It lies over the bottom edge of the workspace and asks without waiting: the drive's
// exchanges and every window go on while it is shown, and it takes the focus only when
// clicked. "Skip" (or Escape in it) keeps the visit as "unnamed".
#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>

class QCompleter;
class QLabel;
class QLineEdit;
class QPushButton;
class QStringListModel;

namespace kelvara {

class DriveNamePrompt : public QFrame {
 public:
  struct Answer {
    QString drive;  // empty: not named
    QString engineer;
    QString note;
  };

  // Lies over the bottom edge of `area`, which `parent` (the main window) holds.
  DriveNamePrompt(QWidget* area, QWidget* parent);

  // Shows the bar for the drive on `port`.
  void Ask(const QString& port, const QString& lastDrive, const QString& engineer);
  // The names the drive box completes.
  void SetKnownDrives(const QStringList& names);
  // Hides the bar without an answer (the port was closed meanwhile).
  void Dismiss();

  std::function<void(const Answer&)> onBegin;
  std::function<void()> onSkip;

  QLineEdit* driveBox() const { return drive_; }
  QLineEdit* engineerBox() const { return engineer_; }
  QLineEdit* noteBox() const { return note_; }
  QPushButton* beginButton() const { return begin_; }
  QPushButton* skipButton() const { return skip_; }
  QStringList knownDrives() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Place();
  void Begin();
  void Skip();

  QWidget* area_;
  QLabel* question_ = nullptr;
  QLineEdit* drive_ = nullptr;
  QLineEdit* engineer_ = nullptr;
  QLineEdit* note_ = nullptr;
  QPushButton* begin_ = nullptr;
  QPushButton* skip_ = nullptr;
  QStringListModel* names_ = nullptr;
};

}  // namespace kelvara
