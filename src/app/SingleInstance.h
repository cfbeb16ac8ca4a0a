#pragma once

#include <QLockFile>
#include <QString>

namespace kelvora {

/// Only one Kelvora! runs at a time for a user: the first start holds a lock file for as long as
/// it runs, and a later start that finds the lock held ends at once.
///
/// A lock left behind by a run that crashed or was killed does not count: the lock file names
/// the process that took it, and a lock whose process is gone is taken over.
class SingleInstance {
public:
    /// The lock lives in `lockFolder` (see defaultLockFolder).
    explicit SingleInstance(const QString& lockFolder);

    /// Takes the lock; false when another running instance holds it. Needs a
    /// QCoreApplication, whose name is written into the lock to recognise a reused process id.
    bool tryAcquire();

    /// $XDG_RUNTIME_DIR when set (per user, cleared at logout), else the system's temporary
    /// folder; the lock's name there carries the user id.
    static QString defaultLockFolder();
    static QString lockFileName();

private:
    QLockFile lock_;
};

}  // namespace kelvora
