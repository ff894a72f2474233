// "Разпечатай": the list is fitted, the page set up and the preview opened;
// printing itself starts from the preview.
#include "Unit1/Unit1.h"
#include "Unit1/ListPrintOptions.h"

#include "platform/Dialogs.h"
#include "platform/PrintOptions.h"
#include "platform/SortGrid.h"
#include "platform/SortGridPreview.h"
#include "platform/SortGridPrint.h"

void TForm1::BprintClick()
{
    // A maximized window shows wide columns: they go on landscape paper,
    // further in from the left edge.
    const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    TPrintOptions& o = *SortGrid1->PrintOptions();
    o.Orientation = normal ? TPrinterOrientation::poPortrait : TPrinterOrientation::poLandscape;
    try {
        PrinterFor(o);
    } catch (const PrinterError& e) {
        Dialogs::showError(this, e.message());
        return;
    }
    SetListPrintOptions(o, !normal, RegisterTitleName());
    // Every row becomes as high as its wrapped texts need, also rows never
    // painted, and dragged rows go back to what their texts need; the
    // preview fits them as its pages reach them, so the first page shows
    // at once however long the list. The PDF export must not replace the
    // files the program works on. "Експорт" writes the list to a CSV file
    // from the preview as it does from the list's menu.
    PrintPreviewFitted(*SortGrid1, RegisterFiles(), [this](TSortGridPreviewForm& preview) {
        preview.AddJobButton(QStringLiteral("Експорт"), QStringLiteral("Записва списъка във файл за таблици (CSV)"),
                             [this, &preview] { guarded([this, &preview] { ExportClick(&preview); }); });
    });
}
