#include "Unit1/Unit1.h"

#include "platform/Controls.h"

// (to be written)
void TForm1::SortGrid1DblClick() {}
void TForm1::N2Click() {}
void TForm1::N3Click() {}
void TForm1::BokClick() {}
void TForm1::BcanClick() { Pdetails->SendToBackAndHide(); }
void TForm1::BminClick() {}
void TForm1::CBtypeExit() {}
void TForm1::BCBtypeDelClick() {}
void TForm1::PdetailsClear() {}
