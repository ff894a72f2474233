// The tables a register server keeps, created and upgraded by
// `kalvenor --init-server`, and the rights of a user to one register.
//
// Each register is a row of kalvenor.registers; its records are rows of
// kalvenor.records, one per record line, its exact bytes, ordered by a place
// key with room between neighbours, each with the revision of the save that
// last changed it; a deleted record leaves its place and revision in
// kalvenor.deleted_records, so that a copy can fetch only what changed since
// the revision it knows. Saves and the history's entries (the journal's own
// lines) are rows too. Who may read or change which register is the server's
// business: row-level security over kalvenor.rights, for the members of the
// two group roles below.
#pragma once

#include <QString>
#include <QStringList>

class ServerConnection;

// The version of the tables this program keeps.
constexpr int ServerSchemaVersion = 1;

// The group roles: technicians may change the registers they have write
// rights to; readers may only read.
inline const char* const TechnicianRole = "kalvenor_technician";
inline const char* const ReaderRole = "kalvenor_reader";

// Creates the tables, roles and policies, or upgrades them, each upgrade one
// transaction; refuses tables newer than this program. Returns what was done,
// for the administrator. Throws ServerError.
QString InitServer(ServerConnection& server);
// The version of the tables on the server (0: none). Throws ServerError.
int ServerSchemaOf(ServerConnection& server);
// Throws ServerError naming what to do when the tables are missing or newer.
void RequireServerSchema(ServerConnection& server);

enum class RegisterRights { None, Read, Write };
// Gives `user` (an existing login role) the rights to one register. Throws
// ServerError.
void GrantRegisterRights(ServerConnection& server, const QString& registerName, const QString& user,
                         RegisterRights rights);

// The registers the connected user may read, by name.
QStringList ReadableRegisters(ServerConnection& server);
