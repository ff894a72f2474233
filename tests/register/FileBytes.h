// Puts bytes into a test's file and reads them back, exactly.
#pragma once

#include <QFile>
#include <QString>

#include <string>
#include <string_view>

inline bool PutFile(const QString& path, std::string_view bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

// "<missing>" where the file cannot be read.
inline std::string GetFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}
