#pragma once
// The one way the tool writes a file (parameter sets, captures, pictures, reports, settings):
// the file is either the new content or what was there before. A crash, a full disk or a
// pulled USB stick never leaves half a file where a good one was, and a failure is reported
// with the system's reason, never as success.
//
// The rule for what may stand at the target's place: nothing, or a regular file, which is
// replaced. Anything else is refused and left exactly as it is: a folder, a FIFO, a device
// (saving over /dev/null as root once replaced the system's /dev/null with a file), a socket,
// and a symbolic link, even one to a regular file. A link is not written through, because the
// file that would change is not the one named; nor replaced, because the link is lost. A
// folder on the way to the file may be a link.
#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <optional>

namespace kelvara {

struct WriteOptions {
  // Permission bits of the written file. Unset: an existing file's bits are kept, a new file
  // gets 0666 less the umask, as any program's new file does.
  std::optional<mode_t> mode;
};

// Writes `bytes` to `path`: to a new temporary file in the same folder, checking every write,
// then fsync, close and a rename over the target, only when all of it succeeded. Returns
// nullopt on success, or a sentence naming the file and the reason ("Cannot write
// "/media/x/a.csv": No space left on device"); the old file is then untouched and no
// temporary file is left.
std::optional<QString> WriteFileAtomically(const QString& path, const QByteArray& bytes,
                                           const WriteOptions& options = {});

// Why nothing may be written over `path` ("it is a symbolic link, not a regular file; it is
// left as it is"), or nullopt when it is free: missing or a regular file. A path that cannot
// be looked at (a folder on the way denies access) gives the system's reason.
std::optional<QString> TargetRefusal(const QString& path);

}  // namespace kelvara
