#include "Unit1/Unit1.h"

#include "platform/Controls.h"

// (to be written)
void TForm1::BfindClick() { Pfind->show(); Pfind->raise(); }
void TForm1::PFindClear() {}
void TForm1::BpFindClick() {}
void TForm1::BpCanClick() { Pfind->SendToBackAndHide(); }
void TForm1::BshowAllClick() {}
void TForm1::CBtypeFSelect() {}
void TForm1::CBregCabSelect() {}
void TForm1::ElinkChange() {}
void TForm1::EpairChange() {}
void TForm1::CBregCab1Change() {}
