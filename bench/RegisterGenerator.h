// A realistic register of N connections with its two pick lists, in
// Windows-1251: Kalvenor.dat, Type.ini and RegCab.ini in a folder. Seeded
// from N, so the same N always gives the same bytes.
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

// Throws FileError when a file cannot be written.
void GenerateRegister(long n, const QString& folder);

// The folder of a generated register of n lines in the temporary folder
// (UNDER/N), written on first use; a benchmark that changes its register
// keeps its own. Throws FileError.
QString GeneratedRegister(long n, const QString& under = QStringLiteral("kalvenor-bench"));

// A register file's lines, split as the program splits them, to change and
// write again. Throws FileError.
std::vector<std::string> RegisterFileLines(const QString& path);

// The floors' write: every byte to the open file, as plainly as the system
// allows (POSIX).
void WriteAllTo(int fd, std::string_view bytes);
