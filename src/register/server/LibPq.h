// The PostgreSQL client library (libpq), loaded when a server is first
// reached instead of at start-up: a register kept in a file never maps it,
// nor the TLS, Kerberos and LDAP libraries it brings with it. The program
// calls libpq's functions as libpq-fe.h declares them; LibPq.cpp defines
// each of them as a call to the library's own.
#pragma once

#include <QString>

// Loads libpq and finds every function of it the program calls, once for
// the run. Empty when it is there; else why not, for the user, naming the
// library. KALVENOR_LIBPQ in the environment names another library file to
// load instead of the system's.
QString LoadLibPq();
