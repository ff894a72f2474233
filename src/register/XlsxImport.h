// Reading the first sheet of an XLSX workbook for "Внос": the workbook is
// unzipped by libzip and its XML read as it streams, so a sheet of a million
// rows is never held whole. Every cell comes as the text the spreadsheet
// shows for a text cell, and as its stored value otherwise: a number as
// written in the file ("0123" typed as a number arrives as "123"), a date as
// its day number, TRUE/FALSE, a formula by its last result. A build without
// the XLSX libraries (KALVENOR_XLSX not defined) reads CSV only.
#pragma once

#include "register/Import.h"

#include <QString>

#include <functional>
#include <string_view>

// The most columns read; a cell further right makes the file refused (an
// import maps a dozen fields, and a cell at column 16,384 of every row would
// otherwise fill memory with empty cells).
inline constexpr int XlsxMostImportColumns = 1024;

// The workbook's first sheet, its rows without the empty ones, each row's
// number in the sheet kept. progress(done, total) is asked now and then
// whether to go on; false stops with ImportCancelled. Throws FileError for a
// file that cannot be read or is no workbook the program can read.
ImportSheet ReadXlsxFile(const QString& path, const std::function<bool(size_t done, size_t total)>& progress = {});
// The same from the workbook's bytes; path names the file in messages.
ImportSheet ReadXlsx(std::string_view bytes, const QString& path = QString(),
                     const std::function<bool(size_t done, size_t total)>& progress = {});
