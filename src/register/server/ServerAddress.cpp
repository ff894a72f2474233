#include "register/server/ServerAddress.h"

#include "register/store/FileError.h"

#include <QStringList>
#include <QUrl>

namespace {
// "register=..." is ours; every other option goes to libpq as written.
const QString RegisterOption = QStringLiteral("register");

QString decoded(const QString& text) { return QUrl::fromPercentEncoding(text.toUtf8().replace('+', ' ')); }
} // namespace

bool ServerAddress::isServerAddress(const QString& text)
{
    return text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

ServerAddress ServerAddress::parse(const QString& text)
{
    if (!isServerAddress(text))
        throw FileError(QStringLiteral("„%1“ не е адрес на сървър (очаква се postgresql://...).").arg(text), text);
    ServerAddress a;
    const qsizetype query = text.indexOf(QLatin1Char('?'));
    if (query < 0) {
        a.connection = text;
        return a;
    }
    QStringList kept;
    const QStringList options = text.mid(query + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString& option : options) {
        const qsizetype eq = option.indexOf(QLatin1Char('='));
        if (decoded(option.left(eq)) == RegisterOption && eq >= 0)
            a.registerName = decoded(option.mid(eq + 1));
        else
            kept << option;
    }
    a.connection = text.left(query);
    if (!kept.isEmpty())
        a.connection += QLatin1Char('?') + kept.join(QLatin1Char('&'));
    return a;
}

QString ServerAddress::withRegister(const QString& name) const
{
    const QString option = RegisterOption + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(name));
    return connection + (connection.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + option;
}

QString ServerAddress::shown() const
{
    // postgresql://user:secret@host/... -> postgresql://user@host/...; a
    // "password=" option goes too.
    QString s = connection;
    const qsizetype scheme = s.indexOf(QLatin1String("://")) + 3;
    const qsizetype at = s.indexOf(QLatin1Char('@'), scheme);
    const qsizetype slash = s.indexOf(QLatin1Char('/'), scheme);
    if (at > 0 && (slash < 0 || at < slash)) {
        const qsizetype colon = s.indexOf(QLatin1Char(':'), scheme);
        if (colon > 0 && colon < at)
            s.remove(colon, at - colon);
    }
    const qsizetype query = s.indexOf(QLatin1Char('?'));
    if (query >= 0) {
        QStringList kept;
        for (const QString& option : s.mid(query + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts))
            if (!decoded(option.section(QLatin1Char('='), 0, 0)).startsWith(QLatin1String("password")))
                kept << option;
        s = s.left(query) + (kept.isEmpty() ? QString() : QLatin1Char('?') + kept.join(QLatin1Char('&')));
    }
    if (registerName.isEmpty())
        return s;
    return s + (s.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + RegisterOption +
           QLatin1Char('=') + registerName;
}
