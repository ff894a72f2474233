// Export of a table to an XLSX workbook, written by libxlsxwriter: one sheet,
// every cell a text cell (so "0123" keeps its zero and "=1+1" stays text),
// the header row bold and frozen, the columns as wide as their contents (up
// to a limit). A build without the XLSX libraries (KALVENOR_XLSX not
// defined) has no XLSX export.
#pragma once

#include "register/exchange/Export.h"

#include <QString>

#include <functional>

// The most rows a sheet holds, the header included.
inline constexpr size_t XlsxMostRows = 1048576;
// The most characters a cell holds; a longer field is cut there.
inline constexpr size_t XlsxMostCellChars = 32767;

struct XlsxSummary {
    size_t cutCells = 0; // fields longer than a cell holds, cut to XlsxMostCellChars
};

// Writes the table through the safe replace: a cancelled or failed export
// leaves the file as it was. A table of more rows than a sheet holds is
// refused before anything is written. Throws FileError or ExportCancelled.
XlsxSummary ExportXlsx(const QString& path, const CsvTable& table,
                       const std::function<bool(size_t done, size_t total)>& progress = {});
