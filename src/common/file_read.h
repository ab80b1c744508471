#pragma once
// The one way the tool reads a file it is given (parameter sets, settings): the file is opened
// without blocking, so that a FIFO in its place cannot hang the command line or the window;
// only a regular file is read; and one larger than its kind can be is refused before it is
// read into memory. A symbolic link is followed: reading through it changes nothing.
#include <QByteArray>
#include <QString>

namespace kelvara {

struct FileRead {
  QByteArray bytes;
  // Empty when read; else the reason in words that follow a file name: "No such file or
  // directory", "it is a FIFO (named pipe), not a regular file", "it is too large (3.2 MiB;
  // a parameter file is at most 1 MiB)".
  QString error;
  bool ok() const { return error.isEmpty(); }
};

// The whole file at `path`, at most `maxBytes`; `kind` names the file in the "too large"
// reason ("a parameter file").
FileRead ReadRegularFile(const QString& path, qint64 maxBytes, const QString& kind);

// "1 MiB", "3.2 MiB", "512 KiB", "100 bytes".
QString ByteSizeText(qint64 bytes);

}  // namespace kelvara
