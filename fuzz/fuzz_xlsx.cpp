// Workbook reading: any bytes, taken as the shared strings and the sheet of a
// workbook that is otherwise well formed (and, when they begin as a zip does,
// as the whole file), give rows or a FileError, never a crash; the rows kept
// are numbered in the sheet's order, and each holds text up to its last cell
// (a row may be empty: an empty record, kept wherever it stands).
#include "FuzzCheck.h"

#include "register/files/Files.h"
#include "register/exchange/XlsxImport.h"

#include <zip.h>

#include <string>

namespace {
// A zip of the given parts, stored as libzip writes it, in memory.
std::string workbook(const std::string& strings, const std::string& sheet)
{
    static const std::string book =
        R"(<workbook xmlns:r="r"><sheets><sheet name="S" r:id="rId1"/></sheets></workbook>)";
    static const std::string links =
        R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    FUZZ_CHECK(memory != nullptr);
    zip_source_keep(memory);
    zip_t* zip = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    FUZZ_CHECK(zip != nullptr);
    const std::pair<const char*, const std::string*> parts[] = {{"xl/workbook.xml", &book},
                                                                 {"xl/_rels/workbook.xml.rels", &links},
                                                                 {"xl/sharedStrings.xml", &strings},
                                                                 {"xl/worksheets/sheet1.xml", &sheet}};
    for (const auto& [name, text] : parts)
        FUZZ_CHECK(zip_file_add(zip, name, zip_source_buffer(zip, text->data(), text->size(), 0), 0) >= 0);
    FUZZ_CHECK(zip_close(zip) == 0);
    zip_stat_t st;
    FUZZ_CHECK(zip_source_stat(memory, &st) == 0 && zip_source_open(memory) == 0);
    std::string bytes(st.size, '\0');
    FUZZ_CHECK(zip_source_read(memory, bytes.data(), st.size) == static_cast<zip_int64_t>(st.size));
    zip_source_close(memory);
    zip_source_free(memory);
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string bytes = input;
    if (!input.starts_with("PK")) {
        const size_t cut = input.find('\x01');
        bytes = workbook(input.substr(0, cut == std::string::npos ? 0 : cut),
                         cut == std::string::npos ? input : input.substr(cut + 1));
    }
    try {
        const ImportSheet sheet = ReadXlsx(bytes);
        FUZZ_CHECK(sheet.workbook);
        FUZZ_CHECK(sheet.sheetRowNumbers.size() == sheet.rows.size());
        for (size_t r = 0; r < sheet.rows.size(); ++r) {
            FUZZ_CHECK(r == 0 || sheet.sheetRowNumbers[r] > sheet.sheetRowNumbers[r - 1]);
            FUZZ_CHECK(sheet.rows[r].size() <= XlsxMostImportColumns);
            FUZZ_CHECK(sheet.rows[r].isEmpty() || !sheet.rows[r].back().isEmpty());
        }
    } catch (const FileError&) {
    }
    return 0;
}
