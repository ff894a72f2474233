// A temporary folder of a test's own, and files put into it by their paths
// inside it.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

struct TempTree {
    QTemporaryDir tmp;
    QString at(const QString& rel) const { return QDir::cleanPath(tmp.path() + '/' + rel); }
    // Writes the file, making the folders above it.
    void put(const QString& rel, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(at(rel)).absolutePath());
        QFile f(at(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};
