#include "register/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>

namespace {
QString quoted(const QString& path) { return QStringLiteral("\"%1\"").arg(QFileInfo(path).absoluteFilePath()); }
} // namespace

FileError::FileError(const QString& message, const QString& file)
    : std::runtime_error(message.toStdString()), message_(message), file_(file)
{
}

bool FileExists(const QString& path) { return QFileInfo(path).isFile(); }

void SplitLines(std::string_view text, const std::function<void(std::string_view)>& line)
{
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        text = text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));

    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        // One LF-terminated segment (or the unterminated rest); lone CRs split it further.
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* segEnd = lf ? lf : end;
        const char* s = p;
        for (;;) {
            const char* cr = static_cast<const char*>(std::memchr(s, '\r', static_cast<size_t>(segEnd - s)));
            if (!cr) {
                // A final segment without bytes is the "line" after a last break: none.
                if (lf || s < segEnd)
                    line(std::string_view(s, static_cast<size_t>(segEnd - s)));
                break;
            }
            line(std::string_view(s, static_cast<size_t>(cr - s)));
            s = cr + 1;
            if (s == segEnd)
                break; // CR LF, or a CR at the very end
        }
        p = lf ? lf + 1 : end;
    }
}

FileBytes ReadFileRaw(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open file %1. %2").arg(quoted(path), file.errorString()), path);
    auto fail = [&] {
        throw FileError(QStringLiteral("Cannot read file %1. %2").arg(quoted(path), file.errorString()), path);
    };
    FileBytes out;
    const qint64 size = file.size();
    if (size > 0) {
        out.data = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
        qint64 got = 0;
        while (got < size) {
            const qint64 n = file.read(out.data.get() + got, size - got);
            if (n < 0)
                fail();
            if (n == 0)
                break;
            got += n;
        }
        out.size = static_cast<size_t>(got);
    } else {
        // Size unknown (a pipe or a special file): read to the end.
        const QByteArray all = file.readAll();
        if (file.error() != QFileDevice::NoError)
            fail();
        out.data = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(all.size()) + 1);
        std::memcpy(out.data.get(), all.constData(), static_cast<size_t>(all.size()));
        out.size = static_cast<size_t>(all.size());
    }
    return out;
}

std::string ReadFileBytes(const QString& path)
{
    const FileBytes raw = ReadFileRaw(path);
    return std::string(raw.view());
}

std::vector<std::string> ReadLinesFile(const QString& path)
{
    const std::string bytes = ReadFileBytes(path);
    std::vector<std::string> lines;
    SplitLines(bytes, [&](std::string_view l) { lines.emplace_back(l); });
    return lines;
}

void WriteFileSafely(const QString& path,
                     const std::function<void(const std::function<void(std::string_view)>&)>& produce)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("Cannot create file %1. %2").arg(quoted(path), file.errorString()), path);
    bool failed = false;
    produce([&](std::string_view piece) {
        if (failed || piece.empty())
            return;
        if (file.write(piece.data(), static_cast<qint64>(piece.size())) != static_cast<qint64>(piece.size()))
            failed = true;
    });
    if (failed || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileError(QStringLiteral("Cannot write file %1. %2").arg(quoted(path), reason), path);
    }
}

void WriteLinesFile(const QString& path, const std::vector<std::string>& lines)
{
    WriteFileSafely(path, [&](const auto& sink) {
        std::string buffer;
        buffer.reserve(1 << 16);
        for (const std::string& l : lines) {
            buffer += l;
            buffer += "\r\n";
            if (buffer.size() >= (1 << 16)) {
                sink(buffer);
                buffer.clear();
            }
        }
        sink(buffer);
    });
}

void WriteBytesFile(const QString& path, std::string_view bytes)
{
    WriteFileSafely(path, [&](const auto& sink) { sink(bytes); });
}
