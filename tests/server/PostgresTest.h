// A test on the tests' PostgreSQL server: a database of its own, and the
// roles it made, dropped when it ends; skipped where no server can run.
#pragma once

#include "TestPostgres.h"

#include <gtest/gtest.h>

#include <QStringList>

class PostgresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!TestPostgres::available(&why))
            GTEST_SKIP() << why.toStdString();
        database_ = server().createDatabase();
    }
    void TearDown() override
    {
        if (database_.isEmpty())
            return;
        server().dropDatabase(database_);
        for (const QString& u : users_)
            server().dropUser(u);
    }

    static TestPostgres& server() { return TestPostgres::shared(); }
    const QString& database() const { return database_; }
    // A login role that must give the password, dropped after the test.
    QString user(const QString& password)
    {
        users_ << server().createUser(QStringLiteral("user"), password);
        return users_.last();
    }
    PgConnection admin() const { return server().connectAdmin(database_); }

private:
    QString database_;
    QStringList users_;
};
