// Workbooks of a few hundred KB that unzip to hundreds of MB of XML: a sheet
// of spaces, one huge cell, a huge table of shared strings, a huge number of
// small rows. Each is refused with its reason, and the memory stays within
// the bound this program runs under (`ulimit -v`, set by CTest); without the
// reader's limits each of them would need several times that bound.
#include "../Workbooks.h"

#include "register/files/Files.h"
#include "register/exchange/XlsxImport.h"

#include <zip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {
// An XML part of head, then the piece repeated to about size bytes, then
// tail, made as it is zipped: the test itself never holds it.
struct RepeatedText {
    std::string head, piece, tail;
    zip_uint64_t size = 0;
    zip_uint64_t at = 0;
    zip_uint64_t repeats() const { return size / piece.size(); }
    zip_uint64_t length() const { return head.size() + repeats() * piece.size() + tail.size(); }
    // Up to most bytes from where the reading stands.
    zip_uint64_t give(char* out, zip_uint64_t most)
    {
        zip_uint64_t n = 0;
        while (n < most && at < length()) {
            const zip_uint64_t bodyEnd = head.size() + repeats() * piece.size();
            std::string_view from;
            if (at < head.size())
                from = std::string_view(head).substr(at);
            else if (at < bodyEnd)
                from = std::string_view(piece).substr((at - head.size()) % piece.size());
            else
                from = std::string_view(tail).substr(at - bodyEnd);
            const zip_uint64_t k = std::min<zip_uint64_t>(from.size(), most - n);
            std::memcpy(out + n, from.data(), k);
            n += k;
            at += k;
        }
        return n;
    }
};

zip_int64_t giveRepeated(void* state, void* data, zip_uint64_t most, zip_source_cmd_t command)
{
    auto* text = static_cast<RepeatedText*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        text->at = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        return zip_int64_t(text->give(static_cast<char*>(data), most));
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = text->length();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return 2 * sizeof(int);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        return -1;
    }
}

constexpr zip_uint64_t Unzipped = 256 << 20;

// A workbook whose sheet (or, with strings, whose shared strings) is the repeated text.
std::string workbook(RepeatedText big, bool strings = false)
{
    while (big.piece.size() < 4096) // given a piece at a time
        big.piece += big.piece;
    const std::string book = R"(<workbook><sheets><sheet name="S"/></sheets></workbook>)";
    const std::string sheet = SheetXml(R"(<row><c t="s"><v>0</v></c></row>)");
    QTemporaryDir dir;
    const QByteArray file = dir.filePath(QStringLiteral("big.xlsx")).toLocal8Bit();
    int error = 0;
    zip_t* zip = zip_open(file.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(zip, nullptr);
    EXPECT_GE(zip_file_add(zip, "xl/workbook.xml", zip_source_buffer(zip, book.data(), book.size(), 0), 0), 0);
    if (strings) {
        EXPECT_GE(zip_file_add(zip, "xl/worksheets/sheet1.xml", zip_source_buffer(zip, sheet.data(), sheet.size(), 0), 0), 0);
    }
    const zip_int64_t index = zip_file_add(zip, strings ? "xl/sharedStrings.xml" : "xl/worksheets/sheet1.xml",
                                           zip_source_function(zip, giveRepeated, &big), 0);
    EXPECT_GE(index, 0);
    EXPECT_EQ(zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 1), 0); // the fastest

    EXPECT_EQ(zip_close(zip), 0);
    const FileBytes bytes = ReadFileRaw(QString::fromLocal8Bit(file));
    EXPECT_LT(bytes.size, size_t(4) << 20); // small on disk
    return std::string(bytes.view());
}

const std::string SheetStart = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
const std::string SheetEnd = "</sheetData></worksheet>";
} // namespace

TEST(XlsxMemory, AWorkbookOfHugeXmlIsRefusedWithinTheMemoryBound)
{
    // What the rows and the texts may take in memory is lowered to 64 MB,
    // standing for the 1 GB that would take a long test to reach.
    XlsxReadLimits limits;
    limits.mostHeldBytes = 64 << 20;
    const struct {
        const char* name;
        RepeatedText xml;
        bool strings;
        const char* reason;
    } cases[] = {
        {"a sheet of spaces", {SheetStart, " ", SheetEnd, Unzipped}, false, "без нито един елемент на XML"},
        {"one huge cell", {SheetStart + R"(<row><c t="inlineStr"><is><t>)", "x", "</t></is></c></row>" + SheetEnd, Unzipped},
         false, "клетка A1 има повече от 32767 знака"},
        {"a huge table of shared strings", {"<sst>", "<si><t>текст</t></si>", "</sst>", Unzipped}, true,
         "заемат в паметта над 64 МБ"},
        {"a huge number of small rows", {SheetStart, "<row><c><v>1</v></c><c><v>2</v></c></row>", SheetEnd, Unzipped},
         false, "заемат в паметта над 64 МБ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = workbook(c.xml, c.strings);
        try {
            ReadXlsx(bytes, QStringLiteral("big.xlsx"), {}, limits);
            ADD_FAILURE() << "read";
        } catch (const FileError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason))) << e.message().toStdString();
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "out of memory";
        }
    }
}
