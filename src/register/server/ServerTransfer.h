// Moving a register between its files and a server: up (a new register on
// the server from a register file, its pick lists and its history journal)
// and down (the three files and the journal written from the server). A
// register that went up and came down is the same bytes.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

class ServerConnection;

struct RegisterFiles {
    std::string records;                      // the register file's bytes as the program reads them
    std::optional<std::string> types, names;  // the pick lists' files, when there are any
    std::optional<std::string> journal;       // the ".history" journal
};

// Creates the register `name` on the server from the files' bytes, in one
// transaction. Throws ServerError (a register of that name already there
// is refused).
void UploadRegister(ServerConnection& server, const QString& name, const RegisterFiles& files);
// The register's files as the server has them. Throws ServerError.
RegisterFiles DownloadRegister(ServerConnection& server, const QString& name);
