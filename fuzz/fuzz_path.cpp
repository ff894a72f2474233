// The path codec: rows the path editor can hold come back from their path
// as they were; any path decodes without fault, never into more rows than
// the editor has, and what lies beyond them is kept as the tail.
#include "FuzzCheck.h"

#include "register/record/Record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);

    // Any path.
    {
        HopRows rows;
        std::string tail;
        const std::string path(in.rest());
        const int n = DecodePath(path, rows, &tail);
        FUZZ_CHECK(n >= 0 && n <= HopRowCount);
        if (!tail.empty()) {
            FUZZ_CHECK(n == HopRowCount);
            FUZZ_CHECK(path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0);
        }
        for (int k = 0; k < n; ++k)
            FUZZ_CHECK(rows[size_t(k)].number == std::to_string(k + 1));
        for (int k = 0; k <= HopRowCount + 1; ++k)
            HopText(path, k);
    }

    // Rows as the editor holds them: a kind, a name without "~" and "|", a
    // pair without "|"; the first row without a kind ends the path.
    HopRows rows;
    const std::string_view kinds[] = {cp1251::Strip, cp1251::Cable, cp1251::Unknown, ""};
    int filled = 0;
    for (HopRow& row : rows) {
        row.kind = kinds[in.byte() % 4];
        row.name = in.text(12);
        std::erase_if(row.name, [](char c) { return c == '~' || c == '|'; });
        row.pair = in.text(6);
        std::erase_if(row.pair, [](char c) { return c == '|'; });
        if (row.kind.empty())
            break;
        ++filled;
    }
    const std::string path = EncodePath(rows);
    HopRows back;
    std::string tail;
    FUZZ_CHECK(DecodePath(path, back, &tail) == filled);
    FUZZ_CHECK(tail.empty());
    for (int k = 0; k < filled; ++k) {
        const HopRow& a = rows[size_t(k)];
        const HopRow& b = back[size_t(k)];
        FUZZ_CHECK(a.kind == b.kind && a.name == b.name && a.pair == b.pair);
        FUZZ_CHECK(b.number == std::to_string(k + 1));
    }
    FUZZ_CHECK(EncodePath(back) == path);
    return 0;
}
