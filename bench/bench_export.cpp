// Export to CSV and XLSX, the import's preview, and undo/redo on the
// generated registers of 10,000, 100,000 and 1,000,000 connections (the same
// folders bench_register uses).
//
//   bench_export [google benchmark flags]
#include "BenchSupport.h"

#include "Unit1/Unit1.h"
#include "register/exchange/Export.h"
#include "register/exchange/Import.h"
#include "register/store/RecordEdit.h"
#ifdef KALVENOR_XLSX
#include "register/exchange/XlsxExport.h"
#include "register/exchange/XlsxImport.h"
#endif

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

namespace {

void Export(benchmark::State& state, long n, bool wholeRegister)
{
    TForm1& f = formFor(n);
    const QString out = folderFor(n) + "/export.csv";
    for (auto _ : state) {
        const CsvTable table = wholeRegister ? RegisterTable(f.Records) : f.ListTable();
        ExportCsv(out, table, CsvFormat{}, [](size_t, size_t) { return true; }); // as the progress display is called
    }
    state.counters["MB"] = static_cast<double>(QFileInfo(out).size()) / 1048576.0;
    QFile::remove(out);
}

#ifdef KALVENOR_XLSX
void ExportToXlsx(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    const QString out = folderFor(n) + "/export.xlsx";
    for (auto _ : state)
        ExportXlsx(out, RegisterTable(f.Records), [](size_t, size_t) { return true; });
    state.counters["MB"] = static_cast<double>(QFileInfo(out).size()) / 1048576.0;
    QFile::remove(out);
}
#endif

// What "Внос" does before its preview shows: the whole register's CSV read
// (encoding and separator found out) and every row turned into a record line
// and looked up for pairs in use, into an empty register.
void ImportPreview(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    const QString csv = folderFor(n) + "/import.csv";
    ExportCsv(csv, RegisterTable(f.Records), CsvFormat{});
    for (auto _ : state) {
        const ImportSheet sheet = ReadCsvFile(csv);
        RecordStore empty;
        const ImportPlan plan = PlanImport(sheet, MappingFromHeader(sheet.rows.front()), empty);
        benchmark::DoNotOptimize(plan.taken);
    }
    QFile::remove(csv);
}

#ifdef KALVENOR_XLSX
// The same from the register exported to XLSX: the workbook unzipped and its
// sheet read, then the rows planned as above.
void ImportPreviewXlsx(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    const QString book = folderFor(n) + "/import.xlsx";
    ExportXlsx(book, RegisterTable(f.Records));
    for (auto _ : state) {
        const ImportSheet sheet = ReadXlsxFile(book, [](size_t, size_t) { return true; });
        RecordStore empty;
        const ImportPlan plan = PlanImport(sheet, MappingFromHeader(sheet.rows.front()), empty);
        benchmark::DoNotOptimize(plan.taken);
    }
    QFile::remove(book);
}
#endif

// One undo and one redo of deleting a record in the middle, each showing the
// list again (refill, record made current).
void UndoRedo(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    const size_t mid = f.Records.size() / 2;
    RecordEdit e;
    e.erase(mid, std::string(f.Records[mid]));
    f.ChangeRecords(std::move(e));
    for (auto _ : state) {
        f.Undo->undo();
        f.Undo->redo();
    }
    f.Undo->undo();
    f.ForgetChanges();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    atEverySize("export_register_csv", [](benchmark::State& st, long n) { Export(st, n, true); });
    atEverySize("export_list_csv", [](benchmark::State& st, long n) { Export(st, n, false); });
#ifdef KALVENOR_XLSX
    atEverySize("export_register_xlsx", ExportToXlsx);
#endif
    atEverySize("import_preview_csv", ImportPreview);
#ifdef KALVENOR_XLSX
    atEverySize("import_preview_xlsx", ImportPreviewXlsx);
#endif
    atEverySize("undo_redo_delete", UndoRedo);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    startedForms.clear();
    benchmark::Shutdown();
    return 0;
}
