// A record's fields as the panels show them, for the windows that set
// records side by side (a merge's conflicts, a connection's versions).
#pragma once

#include "register/Cp1251.h"
#include "register/Record.h"

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

// Type, link, path (every hop as the list shows it, joined by hopSeparator),
// office, unit and notes (a line break in them shown as lineBreak).
inline QStringList RecordFieldTexts(std::string_view line, const QString& hopSeparator, const QString& lineBreak)
{
    const RecordValues v = ReadRecordLine(line);
    QStringList hops;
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
