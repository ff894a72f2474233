// Reading a register's rows from the server, in the register's order, as
// the bytes of its file (each line followed by CR LF) and each line's
// place. A large register is read in a few parts at once, each over a
// connection of its own on one snapshot of the database: the server's
// work of sending the rows is what takes the time, and it shares out.
#pragma once

#include "register/files/Files.h"

#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

class ServerConnection;

struct RegisterRows {
    FileBytes bytes;
    std::vector<int64_t> places;
};

// Must run inside a REPEATABLE READ transaction of `db`. `expectedBytes`
// (what the register's file measures, as the server keeps it) sizes the
// buffer and decides whether parts are worth it; `where` names the register
// in messages. Throws ServerError; a line the file could not hold as one
// line (a line break, a byte 0) is refused.
RegisterRows ReadRegisterRows(ServerConnection& db, int64_t registerId, size_t expectedBytes, const QString& where);

// Adds rows of the save of `revision`: each line at its place, in batches
// of a size one statement takes well. Throws ServerError.
void AddRegisterRows(ServerConnection& db, int64_t registerId, int64_t revision, const std::vector<int64_t>& places,
                     const std::vector<std::string_view>& lines);
// The lines of a register written whole, placed evenly apart; returns the
// size of the register's file (what the server keeps to size a read).
int64_t AddWholeRegister(ServerConnection& db, int64_t registerId, int64_t revision,
                         const std::vector<std::string_view>& lines);

// The register's file built line by line into one buffer of the expected
// size (grown if that was wrong).
class FileBuilder {
public:
    explicit FileBuilder(size_t expected);
    void add(std::string_view line);
    size_t size() const { return bytes_.size; }
    const char* data() const { return bytes_.data.get(); }
    FileBytes take() { return std::move(bytes_); }

private:
    FileBytes bytes_;
    size_t capacity_;
};

// Whether a line from the server can stand as one line of the file.
bool FitsOneLine(std::string_view line);
// Says which record could not, for the user.
QString DamagedLineText(const QString& where, size_t record);
