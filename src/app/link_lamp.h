#pragma once
// The link lamp in panel 2 of the main window's status bar: "lamp02.bmp" while a tool
// window's operation runs, "lamp01.bmp" when it has ended.
#include <QPointer>
#include <QLabel>
#include <QString>
#include <QStringList>

#include <utility>

namespace kelvara {

class LinkLamp {
 public:
  static inline const QString kIdleFile = QStringLiteral("lamp01.bmp");
  static inline const QString kBusyFile = QStringLiteral("lamp02.bmp");

  LinkLamp() = default;
  // Looks only in `folders` (tests).
  explicit LinkLamp(QStringList folders) : folders_(std::move(folders)) {}

  void Attach(QLabel* panel);
  void SetBusy() { Load(kBusyFile); }
  void SetIdle() { Load(kIdleFile); }
  // The file shown last, empty before the first change.
  QString current() const { return current_; }

  // Where a lamp picture is looked for: the working folder, beside the executable, then the
  // installed data folder.
  QStringList SearchPaths(const QString& fileName) const;

 private:
  void Load(const QString& fileName);
  QPointer<QLabel> panel_;
  QString current_;
  QStringList folders_;
};

}  // namespace kelvara
