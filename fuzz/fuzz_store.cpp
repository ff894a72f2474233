// The register store: loading any bytes gives the lines the file rules give;
// saving without edits writes those lines, each closed by CR LF; after any
// run of edits (replacing, inserting, appending, deleting, with lines large
// enough to make the store compact) it holds and writes what a plain list of
// lines holds.
#include "FuzzCheck.h"

#include "register/files/Files.h"
#include "register/store/RecordStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

std::string savedBytes(const RecordStore& store)
{
    // Under /dev/shm where there is one: the save flushes to disk.
    static QTemporaryDir dir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/kalvenor-fuzz-XXXXXX")
                                                       : QDir::tempPath() + QStringLiteral("/kalvenor-fuzz-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("Kalvenor.dat"));
    store.saveFile(path);
    return ReadFileBytes(path);
}

std::string fileOf(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\r\n";
    return out;
}

void same(const RecordStore& store, const std::vector<std::string>& lines)
{
    FUZZ_CHECK(store.size() == lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        FUZZ_CHECK(store[i] == lines[i]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    // The first part is the file, the rest the edits.
    const size_t fileSize = in.byte() * 16u;
    const std::string_view all = in.rest();
    const std::string_view file = all.substr(0, std::min(fileSize, all.size()));
    FuzzInput edits(reinterpret_cast<const uint8_t*>(all.data() + file.size()), all.size() - file.size());

    std::vector<std::string> lines;
    SplitLines(file, [&](std::string_view l) { lines.emplace_back(l); });
    RecordStore store;
    store.loadBytes(file);
    same(store, lines);
    FUZZ_CHECK(savedBytes(store) == fileOf(lines));

    bool edited = false;
    while (!edits.empty()) {
        const uint8_t op = edits.byte();
        std::string line = edits.text(32);
        if (op & 0x80) // a large line: the store keeps it in its own block and compacts sooner
            line = std::string(size_t(edits.byte() % 64) << 12, line.empty() ? 'x' : line[0]);
        const size_t at = lines.empty() ? 0 : edits.byte() % lines.size();
        switch (op % 4) {
        case 0:
            if (!lines.empty()) {
                store.replace(at, line);
                lines[at] = line;
            }
            break;
        case 1:
            store.insert(at, line);
            lines.insert(lines.begin() + long(at), line);
            break;
        case 2:
            store.append(line);
            lines.push_back(line);
            break;
        default:
            if (!lines.empty()) {
                store.erase(at);
                lines.erase(lines.begin() + long(at));
            }
        }
        edited = true;
    }
    if (edited) {
        same(store, lines);
        FUZZ_CHECK(savedBytes(store) == fileOf(lines));
    }
    return 0;
}
