// "Разпечатай": the list is fitted, the page set up and the preview opened;
// printing itself starts from the preview.
#include "Unit1/Unit1.h"

#include "platform/BusyCursor.h"
#include "register/Cp1251.h"
#include "platform/Dialogs.h"
#include "platform/PrintOptions.h"
#include "platform/SortGrid.h"
#include "platform/SortGridPreview.h"

void TForm1::BprintClick()
{
    // Every row as high as its wrapped texts, also rows never painted, and
    // dragged rows back to what their texts need.
    {
        const BusyCursor busy; // a few seconds for a million rows
        FitRowHeights(*SortGrid1);
    }

    // A maximized window shows wide columns: they go on landscape paper,
    // further in from the left edge.
    const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    const TPrinterOrientation orientation = normal ? TPrinterOrientation::poPortrait : TPrinterOrientation::poLandscape;
    try {
        SetPrinterOrientation(orientation);
    } catch (const PrinterError& e) {
        Dialogs::showError(this, e.message());
        return;
    }
    TPrintOptions& o = *SortGrid1->PrintOptions();
    o.Orientation = orientation;
    o.MarginLeft = normal ? 10 : 80;

    // Only these are set afresh each time; whatever else the operator
    // changed in an earlier preview stays.
    o.PageTitle = ToCp1251(QStringLiteral("Списък на връзките калвенор АТЦ Зарвелица"));
    o.PageTitleMargin = 20;
    o.FromRow = 1;
    o.BorderStyle = TPrintBorderStyle::bsSingle;
    o.MarginTop = 20;
    o.MarginRight = 10;
    o.MarginBottom = 10;
    o.Leftpadding = 4;
    o.Max = true;
    SortGrid1->PrintPreview();
}
