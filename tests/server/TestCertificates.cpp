/*
 * Makes a short-lived certificate authority and a server certificate by writing openssl
 * configuration files and running the openssl command on them. The constructor does all the work,
 * in an order that matters: the authority's key and certificate first, then the server's key and
 * request, then the signature that joins the two. Each step reads files the step before left in
 * the temporary folder, and a failure in any of them leaves as an exception.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <stdexcept>

namespace {
QString opensslProgram() { return QStandardPaths::findExecutable(QStringLiteral("openssl")); }

void write(const QString& path, const QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0)
        throw std::runtime_error(("cannot write " + path).toStdString());
}

// Small EC keys: made in milliseconds, and what a server may well use.
const QStringList NewKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
} // namespace

// The reason is written only when the answer is false; a null pointer is accepted.
bool TestCertificates::available(QString* why)
{
    if (!opensslProgram().isEmpty())
        return true;
    if (why)
        *why = QStringLiteral("no openssl command on this machine: install openssl");
    return false;
}

TestCertificates::TestCertificates(const QStringList& serverNames)
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a temporary folder for the certificates");
    const QString ca = dir_.filePath(QStringLiteral("authority.cnf")),
                  server = dir_.filePath(QStringLiteral("server.cnf")),
                  extensions = dir_.filePath(QStringLiteral("server.ext"));
    write(ca, QStringLiteral("[req]\ndistinguished_name = dn\nx509_extensions = ca\nprompt = no\n"
                             "[dn]\nCN = Kalvenor test authority\n"
                             "[ca]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
                             "subjectKeyIdentifier = hash\n"));
    write(server,
          QStringLiteral("[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = %1\n").arg(serverNames.value(0)));
    // Clients check a host name against these entries. For the names localhost and db.test the
    // line becomes DNS:localhost,DNS:db.test.
    QStringList dns;
    for (const QString& name : serverNames)
        dns << QStringLiteral("DNS:") + name;
    write(extensions, QStringLiteral("basicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\n"
                                     "subjectAltName = %1\n")
                          .arg(dns.join(QLatin1Char(','))));
    const QString authorityKey = dir_.filePath(QStringLiteral("authority.key")),
                  request = dir_.filePath(QStringLiteral("server.csr"));
    // With -x509 the request is signed by its own key at once, which makes it the root. -nodes in
    // NewKey leaves the key unencrypted, so no step stops to ask for a passphrase.
    openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"), ca} + NewKey +
            QStringList{QStringLiteral("-keyout"), authorityKey, QStringLiteral("-out"), authorityFile(),
                        QStringLiteral("-days"), QStringLiteral("3")});
    openssl(QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"), server} + NewKey +
            QStringList{QStringLiteral("-keyout"), keyFile(), QStringLiteral("-out"), request});
    // Signing takes its extensions from -extfile; the names are not in the request, so without
    // that file the certificate would lack them.
    openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request, QStringLiteral("-CA"),
             authorityFile(), QStringLiteral("-CAkey"), authorityKey, QStringLiteral("-set_serial"),
             QStringLiteral("1"), QStringLiteral("-days"), QStringLiteral("3"), QStringLiteral("-extfile"), extensions,
             QStringLiteral("-out"), certificateFile()});
}

void TestCertificates::openssl(const QStringList& args) const
{
    QProcess p;
    // What openssl complains about goes to its error output; merged, it ends up in the exception's
    // text.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(opensslProgram(), args);
    // The wait also fails when the program cannot start or takes over 60 seconds. An exit code
    // means something only after a normal exit, so that is tested first.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(
            ("openssl " + args.join(' ') + " failed: " + QString::fromLocal8Bit(p.readAll())).toStdString());
}
