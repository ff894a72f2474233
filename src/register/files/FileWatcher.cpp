#include "register/files/FileWatcher.h"

#include "register/files/Files.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

FileWatcher::FileWatcher(QObject* parent)
    : QObject(parent), watcher_(new QFileSystemWatcher(this)), settle_(new QTimer(this)), poll_(new QTimer(this))
{
    poll_->setInterval(PollMs);
    connect(poll_, &QTimer::timeout, this, &FileWatcher::check);
    poll_->start();
    // A save is several events (write, rename, the folder entry); look once they have settled.
    settle_->setSingleShot(true);
    settle_->setInterval(150);
    connect(settle_, &QTimer::timeout, this, &FileWatcher::check);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &FileWatcher::touched);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &FileWatcher::touched);
}

void FileWatcher::watch(const QString& path, const FileFingerprint& known)
{
    const QString abs = QFileInfo(path).absoluteFilePath();
    files_[abs] = {known, known};
    watcher_->addPath(QFileInfo(abs).absolutePath());
    if (QFileInfo::exists(abs))
        watcher_->addPath(abs);
}

void FileWatcher::setKnown(const QString& path, const FileFingerprint& known)
{
    const QString abs = QFileInfo(path).absoluteFilePath();
    auto it = files_.find(abs);
    if (it == files_.end())
        return;
    it->known = known;
    it->reported = known;
}

void FileWatcher::unwatch(const QString& path)
{
    const QString abs = QFileInfo(path).absoluteFilePath();
    files_.remove(abs);
    watcher_->removePath(abs);
    const QString dir = QFileInfo(abs).absolutePath();
    for (auto it = files_.cbegin(); it != files_.cend(); ++it)
        if (QFileInfo(it.key()).absolutePath() == dir)
            return;
    watcher_->removePath(dir);
}

void FileWatcher::touched(const QString&) { settle_->start(); }

void FileWatcher::check()
{
    QStringList changed;
    for (auto it = files_.begin(); it != files_.end(); ++it) {
        const QString& path = it.key();
        // A replaced file is a new file: the watch on the old one is gone.
        if (!watcher_->files().contains(path) && QFileInfo::exists(path))
            watcher_->addPath(path);
        FileFingerprint now;
        try {
            // The change told already is looked at first: while it waits to
            // be merged, the file is not read again at every poll.
            if (!ChangedOnDisk(path, it->reported) || !ChangedOnDisk(path, it->known))
                continue;
            now = ReadFingerprint(path);
        } catch (const FileError&) {
            // Unreadable now: told once; the merge will say why.
            now = FileFingerprint{false, -1, 0, 0};
            if (it->reported == now)
                continue;
        }
        it->reported = now;
        changed << path;
    }
    // Told after the look, so that a listener may watch or unwatch files.
    for (const QString& path : changed)
        emit changedOutside(path);
}
