// The print options "Разпечатай" sets afresh each time it opens the preview;
// whatever else the operator changed in an earlier preview stays. A window
// shown maximized has wide columns: they go on landscape paper (the caller
// chooses it), further in from the left edge.
#pragma once

#include "platform/PrintOptions.h"
#include "register/record/Cp1251.h"

#include <QString>

// registerName: what the page's title calls the register (a register on a
// server goes by its own name).
inline void SetListPrintOptions(TPrintOptions& o, bool landscape,
                                const QString& registerName = QStringLiteral("Зарвелица"))
{
    o.MarginLeft = landscape ? 80 : 10;
    o.PageTitle = ToCp1251(QStringLiteral("Списък на връзките калвенор АТЦ %1").arg(registerName));
    o.PageTitleMargin = 20;
    o.FromRow = 1;
    o.BorderStyle = TPrintBorderStyle::bsSingle;
    o.MarginTop = 20;
    o.MarginRight = 10;
    o.MarginBottom = 10;
    o.Leftpadding = 4;
    o.Max = true;
}
