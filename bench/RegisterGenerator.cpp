/*
 * Builds registers for the benchmarks and keeps them on disk between runs. GeneratedRegister looks
 * for a folder named after the line count and calls GenerateRegister only when its data file is
 * missing. Generation draws records from small fixed vocabularies with one seeded Random, turns
 * them into lines with BuildRecordLine and writes them beside the two pick lists.
 * RegisterFileLines reads such a file back into strings, and WriteAllTo works on a bare
 * descriptor, apart from the rest.
 */
#include "RegisterGenerator.h"

#include "register/record/Cp1251.h"
#include "register/files/Files.h"
#include "register/store/PackedLines.h"
#include "register/record/Record.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <unistd.h>
#include <string>
#include <vector>

namespace {
struct Random {
    uint64_t state;
    uint64_t next()
    {
        // splitmix64: the same sequence on every machine.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The remainder gives 0 to n - 1, so n must be positive; zero would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    // Both ends are included: range(1, 6) is 1 + below(6), so 1 to 6.
    int range(int lo, int hi) { return lo + below(hi - lo + 1); }
};

std::string cp(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }

std::vector<std::string> cpList(std::initializer_list<const char*> l)
{
    std::vector<std::string> out;
    for (const char* s : l)
        out.push_back(cp(s));
    return out;
}
} // namespace

void GenerateRegister(long n, const QString& folder)
{
    const QDir out(folder);
    // All draws share this one sequence, so adding, removing or moving a draw changes every value
    // after it. Mixing in n gives each size its own sequence.
    Random rnd{0x4B616C76656E6F72ull ^ static_cast<uint64_t>(n)};

    const std::vector<std::string> types =
        cpList({"Наета линия", "ISDN",         "ADSL",        "Аналогова линия", "Цифрова линия", "Е1",      "Охрана",
                "Телеграф",    "Сигнализация", "Диспечерска", "Пряка линия",     "Таксофон",      "Факс",    "Модем",
                "ВЧ връзка",   "Радиорелейна", "Оптика",      "Служебна",        "Аварийна",      "Резервна"});
    const std::vector<std::string> offices =
        cpList({"Счетоводство", "Склад", "Администрация", "Техническа служба", "Поща", "Болница", "Общината", "Училище",
                "Гара", "Полиция", "Банка", "Пожарна"});
    const std::vector<std::string> units =
        cpList({"Отдел 1", "Отдел 2", "Канцелария", "Център", "Север", "Юг", "Изток", "Запад", "Дежурна", "Приемна"});
    const std::vector<std::string> letters = cpList({"А", "Б", "В", "Г", "Д", "Е", "К", "М", "Н", "П", "Р", "С", "Т"});
    // Half the entries are empty, so about half the links that take a prefix show none. The draw
    // below uses a literal 8, which must match this count, as 13 must match the letters.
    const std::vector<std::string> prefixes = cpList({"ТФ-", "СОФ-", "ВАР ", "ПЛ-", "", "", "", ""});
    const std::vector<std::string> words =
        cpList({"проверена", "сменен", "кабел", "чифт", "резервен", "авария", "ремонт", "клиент", "договор",
                "прехвърлена", "линия", "стара", "нова", "от", "на", "за"});

    // A few hundred strips and cables.
    std::vector<std::string> strips, cables;
    // Every third strip starts with a letter: 3 becomes "Г3", while 4 stays "4".
    for (int i = 1; i <= 240; ++i)
        strips.push_back(i % 3 == 0 ? letters[static_cast<size_t>(i % 13)] + std::to_string(i) : std::to_string(i));
    // Every fourth cable is named, 4 as "К4"; the others are numbers from 101, so 5 is "105".
    for (int i = 1; i <= 120; ++i)
        cables.push_back(i % 4 == 0 ? cp("К") + std::to_string(i) : std::to_string(100 + i));

    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) {
        RecordValues v;
        v.type = types[static_cast<size_t>(rnd.below(static_cast<int>(types.size())))];
        switch (rnd.below(4)) {
        case 0:
            v.link = std::to_string(rnd.range(1, 99999));
            break;
        case 1:
            v.link = prefixes[static_cast<size_t>(rnd.below(8))] + std::to_string(rnd.range(1, 9999)) +
                     letters[static_cast<size_t>(rnd.below(13))];
            break;
        case 2:
            v.link = letters[static_cast<size_t>(rnd.below(13))] + std::to_string(rnd.range(1, 99)) + "/" +
                     std::to_string(rnd.range(1, 30));
            break;
        default:
            v.link = std::to_string(rnd.range(2000000, 2999999));
            break;
        }
        // Each hop is a kind letter, a name, "~", a number and "|", as in "r14~57|cК4~3|". Some
        // strips and cables share a name, such as "106", so only the r or c tells them apart. Two
        // hops in three are strips.
        const int hops = rnd.range(1, 6);
        for (int h = 0; h < hops; ++h) {
            const bool strip = rnd.below(3) != 0;
            const auto& names = strip ? strips : cables;
            v.path += strip ? 'r' : 'c';
            v.path += names[static_cast<size_t>(rnd.below(static_cast<int>(names.size())))];
            v.path += '~';
            v.path += std::to_string(rnd.range(1, 2000));
            v.path += '|';
        }
        v.office = offices[static_cast<size_t>(rnd.below(static_cast<int>(offices.size())))];
        v.unit = units[static_cast<size_t>(rnd.below(static_cast<int>(units.size())))];
        // About one record in ten has notes, always of several lines, with the break placed
        // between lines and none after the last.
        if (rnd.below(10) == 0) {
            const int noteLines = rnd.range(2, 3);
            for (int l = 0; l < noteLines; ++l) {
                if (l)
                    v.notes += "\r\n";
                const int w = rnd.range(2, 5);
                for (int k = 0; k < w; ++k) {
                    if (k)
                        v.notes += ' ';
                    v.notes += words[static_cast<size_t>(rnd.below(static_cast<int>(words.size())))];
                }
            }
        }
        lines.push_back(BuildRecordLine(v));
    }

    std::vector<std::string> cableNames;
    // Only names that don't begin with a digit are listed. A Cyrillic byte passes whether char is
    // signed (below '0') or unsigned (above '9'). Repeats stay: "К84" is both a strip and a cable.
    for (const std::string& s : strips)
        if (!s.empty() && (s[0] < '0' || s[0] > '9'))
            cableNames.push_back(s);
    for (const std::string& s : cables)
        if (!s.empty() && (s[0] < '0' || s[0] > '9'))
            cableNames.push_back(s);
    WriteLinesFile(out.filePath("Kalvenor.dat"), lines);
    WriteLinesFile(out.filePath("Type.ini"), types);
    WriteLinesFile(out.filePath("RegCab.ini"), cableNames);
}

QString GeneratedRegister(long n, const QString& under)
{
    const QString dir = QDir::temp().filePath(QStringLiteral("%1/%2").arg(under).arg(n));
    // Only the file's presence is checked, so a folder made earlier keeps its old contents after
    // the generator changes, until it is deleted.
    if (!QFile::exists(dir + "/Kalvenor.dat")) {
        QDir().mkpath(dir);
        GenerateRegister(n, dir);
    }
    return dir;
}

std::vector<std::string> RegisterFileLines(const QString& path)
{
    const PackedLines read(ReadFileRaw(path));
    std::vector<std::string> lines;
    lines.reserve(read.size());
    // Each line is copied into its own string, which outlives the packed buffer released on
    // return.
    for (size_t i = 0; i < read.size(); ++i)
        lines.emplace_back(read.at(i));
    return lines;
}

void WriteAllTo(int fd, std::string_view bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // One write may take only part of the bytes: if 4 of 10 go out, the next call starts at
        // offset 4 with 6 left.
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0)
            break;
        done += static_cast<size_t>(w);
    }
}
