// Writes a generated register into a folder:  generate_register N [folder]
#include "RegisterGenerator.h"

#include "register/files/Files.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // argv[0] is the program name, so a count below 2 means N is missing; status 2 tells this
    // apart from the 1 returned on a FileError.
    if (argc < 2) {
        std::fprintf(stderr, "usage: generate_register N [folder]\n");
        return 2;
    }
    try {
        // With no folder given, the current directory is used.
        GenerateRegister(std::atol(argv[1]), argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath());
    } catch (const FileError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
