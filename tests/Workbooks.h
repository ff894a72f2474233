// Workbooks written part by part for the import tests, as spreadsheet
// programs write them: the parts given, zipped by libzip.
#pragma once

#include "register/files/Files.h"

#include <QTemporaryDir>

#include <zip.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

using WorkbookParts = std::map<std::string, std::string>; // part name -> its text

// stored: the parts are not compressed, so that a test can find their bytes in the file.
inline std::string ZippedWorkbook(const WorkbookParts& parts, bool stored = false)
{
    QTemporaryDir dir;
    const QByteArray file = dir.filePath(QStringLiteral("book.xlsx")).toLocal8Bit();
    int error = 0;
    zip_t* zip = zip_open(file.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(zip, nullptr);
    for (const auto& [name, text] : parts) {
        zip_source_t* source = zip_source_buffer(zip, text.data(), text.size(), 0);
        const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0);
        if (stored) {
            EXPECT_EQ(zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0), 0);
        }
    }
    EXPECT_EQ(zip_close(zip), 0);
    const FileBytes bytes = ReadFileRaw(QString::fromLocal8Bit(file));
    return std::string(bytes.view());
}

// The text of a sheet holding these rows (<row> elements).
inline std::string SheetXml(const std::string& rows)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
           rows + "</sheetData></worksheet>";
}
