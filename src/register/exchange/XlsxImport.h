// Reading the first sheet of an XLSX workbook for "Внос": the workbook is
// unzipped by libzip and its XML read as it streams, so that only the rows
// read, never the XML, are held. Every cell comes as the text the spreadsheet
// shows for a text cell, and as its stored value otherwise: a number as
// written in the file ("0123" typed as a number arrives as "123"), a date as
// its day number, TRUE/FALSE, a formula by its last result. A row of empty
// cells is kept when text follows it or when the export marked it as an
// empty record (XlsxExport.cpp); the empty rows below a table are left
// out. A build without the XLSX libraries (KALVENOR_XLSX not defined) reads
// CSV only.
#pragma once

#include "register/exchange/Import.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <string_view>

// The most columns read; a cell further right makes the file refused (an
// import maps a dozen fields, and a cell at column 16,384 of every row would
// otherwise fill memory with empty cells).
inline constexpr int XlsxMostImportColumns = 1024;

// How much of a workbook the import takes: a sheet's own rows and a cell's
// own characters, and the memory its rows and texts may take at once. A
// small workbook can unzip to gigabytes of XML; beyond these it is refused
// with the reason before it fills the memory. Tests lower them.
struct XlsxReadLimits {
    size_t mostRows = 1048576;
    qsizetype mostCellChars = 32767;
    size_t mostHeldBytes = size_t(1) << 30;
};

// The workbook's first sheet, its rows without the empty ones, each row's
// number in the sheet kept. progress(done, total) is asked now and then, as
// the parts are unzipped, whether to go on; false stops with ImportCancelled.
// Throws FileError for a file that cannot be read or is no workbook the
// program can read.
ImportSheet ReadXlsxFile(const QString& path, const std::function<bool(size_t done, size_t total)>& progress = {},
                         const XlsxReadLimits& limits = {});
// The same from the workbook's bytes; path names the file in messages.
ImportSheet ReadXlsx(std::string_view bytes, const QString& path = QString(),
                     const std::function<bool(size_t done, size_t total)>& progress = {},
                     const XlsxReadLimits& limits = {});
