// Where a register on a server is: a PostgreSQL connection address (a libpq
// URI, with any of libpq's options) and the register's name in it, given as
// "register=NAME" among the URI's options, e.g.
//   postgresql://ivan@office/kalvenor?register=Зарвелица
#pragma once

#include <QString>

struct ServerAddress {
    QString connection;   // the URI as libpq takes it: without the register's name
    QString registerName; // empty: none named
    // The address as the user may see it: without a password.
    QString shown() const;

    // Whether the text names a server rather than a file.
    static bool isServerAddress(const QString& text);
    // Throws FileError when the text is not a server address.
    static ServerAddress parse(const QString& text);
    // The full address of another register on the same server.
    QString withRegister(const QString& name) const;
};
