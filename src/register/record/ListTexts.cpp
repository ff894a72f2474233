/*
 * Turns one record line into display texts, either as bytes for a single list column or as a
 * QStringList of the whole record, with the hop texts coming from HopText in both cases.
 */
#include "register/record/ListTexts.h"

#include "register/record/Cp1251.h"
#include "register/record/Record.h"

std::string ListColumnText(std::string_view line, int col, int hop)
{
    return col == 1 || col == 2 ? ExtractFields(line, col, 1, '^') : HopColumnText(line, col, hop);
}

std::string HopColumnText(std::string_view line, int col, int hop)
{
    const std::string_view path = FieldView(line, 3);
    if (hop > 0)
        return col == 3 ? HopText(path, hop) : std::string();
    // Columns 3, 4 and 5 show hops 1, 2 and 3.
    return HopText(path, col - 2);
}

QStringList RecordFieldTexts(std::string_view line, const QString& hopSeparator, const QString& lineBreak)
{
    const RecordValues v = ReadRecordLine(line);
    QStringList hops;
    // HopText gives an empty string past the last hop and for an unknown kind letter, so either
    // ends the list.
    for (int n = 1;; ++n) {
        const std::string hop = HopText(v.path, n);
        if (hop.empty())
            break;
        hops << FromCp1251(hop);
    }
    return {FromCp1251(v.type),
            FromCp1251(v.link),
            hops.join(hopSeparator),
            FromCp1251(v.office),
            FromCp1251(v.unit),
            FromCp1251(v.notes).replace(QStringLiteral("\r\n"), lineBreak)};
}
