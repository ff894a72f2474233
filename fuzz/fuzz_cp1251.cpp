// The Windows-1251 conversion: any bytes come back as the same bytes, and a
// text that holds only Windows-1251 characters comes back as the same text.
#include "FuzzCheck.h"

#include "register/record/Cp1251.h"

#include <QString>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const QString text = FromCp1251(bytes);
    FUZZ_CHECK(static_cast<size_t>(text.size()) == size);
    FUZZ_CHECK(ToCp1251(text) == bytes);
    FUZZ_CHECK(FirstNonCp1251(text).isEmpty());

    // The same bytes read as UTF-16: any characters at all.
    QString any(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    std::memcpy(any.data(), data, size / 2 * 2);
    const QString first = FirstNonCp1251(any);
    if (first.isEmpty()) {
        FUZZ_CHECK(FromCp1251(ToCp1251(any)) == any);
    } else {
        const qsizetype at = any.indexOf(first);
        FUZZ_CHECK(at >= 0);
        const QString before = any.left(at); // all of it Windows-1251
        FUZZ_CHECK(FromCp1251(ToCp1251(before)) == before);
        FUZZ_CHECK(ToCp1251(first).size() != 1 || FromCp1251(ToCp1251(first)) != first);
    }
    return 0;
}
