// The ctest fixture's two ends: `start` before the tests that need the
// server, `stop` after them. `start-tcp` starts it listening on 127.0.0.1
// too and prints its address, for the Windows tests run under Wine.
#include "TestPostgres.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool tcp = argc == 2 && std::strcmp(argv[1], "start-tcp") == 0;
    if (argc != 2 || (!tcp && std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "stop") != 0)) {
        std::fprintf(stderr, "usage: test_postgres_cluster start|start-tcp|stop\n");
        return 2;
    }
    try {
        if (tcp) {
            std::printf("%s\n", qPrintable(TestPostgres::startForRun(true)));
        } else if (std::strcmp(argv[1], "start") == 0) {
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
