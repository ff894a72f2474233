// Export and import: any bytes read as a CSV file give rows without a
// crash, and a record whose line is in the regular form (as the details panel
// writes it) comes back from its CSV export byte for byte, with the formula
// guard on or off (off: unless a field begins with an apostrophe before a
// formula's first character, which only the guard can tell apart).
#include "FuzzCheck.h"

#include "register/exchange/Export.h"
#include "register/exchange/Import.h"
#include "register/record/Record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        const ImportSheet sheet = ReadCsv(std::string_view(reinterpret_cast<const char*>(data), size));
        if (!sheet.rows.empty()) {
            RecordStore none;
            const ImportPlan plan = PlanImport(sheet, MappingFromHeader(sheet.rows.front()), none);
            for (const ImportRow& r : plan.rows)
                FUZZ_CHECK(r.refused.isEmpty() == !r.line.empty());
        }
    }

    FuzzInput in(data, size);
    const char separator = in.flag() ? ';' : ',';
    const bool guard = in.flag();
    RecordValues v;
    for (std::string* field : {&v.type, &v.link, &v.path, &v.office, &v.unit, &v.notes})
        *field = in.text(24);
    const std::string line = BuildRecordLine(v);
    if (BuildRecordLine(ReadRecordLine(line)) != line)
        return 0; // a value holds a separator: not a line the program writes
    if (line.find('\0') != std::string::npos)
        return 0; // a file's byte 0 ends what is read of it
    for (const std::string* field : {&v.type, &v.link, &v.path, &v.office, &v.unit})
        if (field->find_first_of("\r\n") != std::string::npos)
            return 0; // a line break would end the line in the file
    RecordStore records;
    records.append(line);
    std::string csv;
    WriteCsv(RegisterTable(records), {separator, guard}, [&](std::string_view piece) { csv += piece; });
    const ImportSheet sheet = ReadCsv(csv);
    RecordStore none;
    const ImportPlan plan = PlanImport(sheet, MappingFromHeader(sheet.rows.front()), none);
    FUZZ_CHECK(plan.rows.size() == 1);
    // The fields as the line gives them back: an office holding "|" gives part of itself to the unit.
    const RecordValues back = ReadRecordLine(line);
    bool ambiguous = false;
    for (const std::string* field : {&back.type, &back.link, &back.path, &back.office, &back.unit, &back.notes})
        ambiguous = ambiguous || (field->starts_with('\'') && TakenForFormula(*field));
    if (guard || !ambiguous)
        FUZZ_CHECK(plan.rows[0].line == line);
    return 0;
}
