// A certificate authority of the tests' own and a server certificate it
// signed for the names given, made by the openssl command in a temporary
// folder that goes with the object. No computer trusts the authority but
// a connection that names its file.
#pragma once

#include <QStringList>
#include <QTemporaryDir>

class TestCertificates {
public:
    // Throws std::runtime_error when openssl fails.
    explicit TestCertificates(const QStringList& serverNames);

    // Whether the openssl command is on this machine; why not, if not.
    static bool available(QString* why = nullptr);

    QString authorityFile() const { return dir_.filePath(QStringLiteral("authority.crt")); }
    QString certificateFile() const { return dir_.filePath(QStringLiteral("server.crt")); }
    QString keyFile() const { return dir_.filePath(QStringLiteral("server.key")); }

private:
    void openssl(const QStringList& args) const;
    QTemporaryDir dir_;
};
