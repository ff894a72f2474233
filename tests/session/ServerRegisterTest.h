// A test on the tests' server with the register's tables made in its own
// database, where registers are put and read back as the administrator.
#pragma once

#include "PostgresTest.h"

#include "register/server/ServerConnection.h"
#include "register/server/ServerSchema.h"
#include "register/server/ServerTransfer.h"

class ServerRegisterTest : public PostgresTest {
protected:
    void SetUp() override
    {
        PostgresTest::SetUp();
        if (IsSkipped())
            return;
        ServerConnection db(adminUri(), adminUri());
        InitServer(db);
    }
    QString adminUri() const { return server().uri(server().adminUser(), database()); }
    void upload(const QString& name, const RegisterFiles& files) const
    {
        ServerConnection db(adminUri(), adminUri());
        UploadRegister(db, name, files);
    }
    // The register's records as the server has them.
    std::string onServer(const QString& name) const
    {
        ServerConnection db(adminUri(), adminUri());
        return DownloadRegister(db, name).records;
    }
};
