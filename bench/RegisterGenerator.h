// A realistic register of N connections with its two pick lists, in
// Windows-1251: Kalvenor.dat, Type.ini and RegCab.ini in a folder. Seeded
// from N, so the same N always gives the same bytes.
#pragma once

#include <QString>

// Throws FileError when a file cannot be written.
void GenerateRegister(long n, const QString& folder);
