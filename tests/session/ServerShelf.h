// A register on the tests' PostgreSQL server, for the session's table tests:
// a database of its own with the tables made, the register's address, a
// store on it for each copy, and "another program" that writes a part
// straight into the tables (taking the register's row as any writer must).
#pragma once

#include "register/store/RegisterStore.h"

#include <QString>

#include <memory>
#include <string>

class ServerShelf {
public:
    static bool available(QString* why);
    // The name is one of the register's three parts (else a file).
    static bool isPart(const char* name);

    ServerShelf();
    ~ServerShelf();

    QString address() const;
    std::unique_ptr<RegisterStore> store(RecordStore& records) const;
    // Another program writes the part; the register is made first when
    // there is none.
    void put(RegisterParts::Part part, const std::string& bytes) const;
    // The part as the server has it ("<none>": no such part).
    std::string get(RegisterParts::Part part) const;

private:
    QString database_;
};
