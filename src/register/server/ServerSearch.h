// The search panel's criteria over every register the connected user may
// read: one query, the server's row-level security deciding which
// registers those are.
#pragma once

#include "register/search/AcrossRegisters.h"

class ServerConnection;

// At most `most` connections, the rest only counted as cut. Throws
// ServerError.
RegisterFindings SearchReadableRegisters(ServerConnection& server, const SearchCriteria& criteria, size_t most);
