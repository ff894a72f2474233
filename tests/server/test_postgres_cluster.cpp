// The ctest fixture's two ends: `start` before the tests that need the
// server, `stop` after them.
#include "TestPostgres.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2 || (std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "stop") != 0)) {
        std::fprintf(stderr, "usage: test_postgres_cluster start|stop\n");
        return 2;
    }
    try {
        if (std::strcmp(argv[1], "start") == 0) {
            QString why;
            if (!TestPostgres::available(&why)) {
                // The tests that need it skip, each saying why.
                std::printf("no test server: %s\n", qPrintable(why));
                return 0;
            }
            TestPostgres::startForRun();
        } else {
            TestPostgres::stopForRun();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "test_postgres_cluster %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
