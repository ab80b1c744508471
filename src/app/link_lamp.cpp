/*
 * Shows a lamp picture in the attached label by trying each candidate path in turn and taking the
 * first file that exists and loads as a pixmap.
 */
#include "app/link_lamp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>

namespace kelvara {

void LinkLamp::Attach(QLabel* panel) { panel_ = panel; }

QStringList LinkLamp::SearchPaths(const QString& fileName) const {
  QStringList paths;
  // Folders given at construction replace every default place.
  if (!folders_.isEmpty()) {
    for (const QString& folder : folders_) paths << QDir(folder).filePath(fileName);
    return paths;
  }
  paths << QDir::current().filePath(fileName);
  paths << QDir(QCoreApplication::applicationDirPath()).filePath(fileName);
#ifdef KELVARA_DATADIR
  paths << QDir(QStringLiteral(KELVARA_DATADIR)).filePath(fileName);
#endif
  return paths;
}

void LinkLamp::Load(const QString& fileName) {
  for (const QString& path : SearchPaths(fileName)) {
    if (!QFileInfo::exists(path)) continue;
    QPixmap picture(path);
    if (picture.isNull()) continue;
    // current_ changes only on a successful load, and it changes even when no panel is attached.
    current_ = fileName;
    if (panel_) panel_->setPixmap(picture);
    return;
  }
  // A missing picture leaves the panel as it was; the operation goes on.
}

}  // namespace kelvara
