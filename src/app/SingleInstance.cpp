#include "app/SingleInstance.h"

#include <QDir>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kelvora {

SingleInstance::SingleInstance(const QString& lockFolder)
    : lock_(QDir(lockFolder).filePath(lockFileName())) {
    // The lock is held for the whole run, so it must never be judged stale by its age; a lock
    // is stale only when the process named in it is no longer running.
    lock_.setStaleLockTime(0);
}

bool SingleInstance::tryAcquire() {
    return lock_.tryLock(0);
}

QString SingleInstance::defaultLockFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

QString SingleInstance::lockFileName() {
#ifdef Q_OS_UNIX
    return QStringLiteral("kelvora-%1.lock").arg(::getuid());
#else
    return QStringLiteral("kelvora.lock");
#endif
}

}  // namespace kelvora
