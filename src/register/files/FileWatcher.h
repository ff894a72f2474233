// Tells when another program changes a watched file. Survives the atomic
// replace (a new file renamed over the old one, as every save here does) by
// watching the folder too and taking the file up again; ignores our own
// writes by comparing with the fingerprint of what we last read or wrote.
// A file server does not notify of other computers' writes, so the files are
// also looked at every few seconds (size and time: microseconds). The check
// before each write is the guarantee; this only lets the user know sooner.
#pragma once

#include "register/files/Fingerprint.h"

#include <QMap>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

class FileWatcher : public QObject {
    Q_OBJECT
public:
    explicit FileWatcher(QObject* parent = nullptr);

    // How often the files are looked at without a notification.
    static constexpr int PollMs = 3000;

    // Starts (or goes on) watching path; known is what we last read or wrote.
    void watch(const QString& path, const FileFingerprint& known);
    // After our own read or write: the file as we now know it.
    void setKnown(const QString& path, const FileFingerprint& known);
    void unwatch(const QString& path);

signals:
    // The file differs from what we know, once per outside change.
    void changedOutside(const QString& path);

private:
    void touched(const QString& path);
    void check();

    struct Watched {
        FileFingerprint known;
        FileFingerprint reported; // the state last reported, so one change is told once
    };
    QFileSystemWatcher* watcher_;
    QTimer* settle_;
    QTimer* poll_;
    QMap<QString, Watched> files_;
};
