#include "Unit1/Unit1.h"

#include "platform/Controls.h"

// (to be written)
void TForm1::BsetClick() { Pset->show(); Pset->raise(); }
void TForm1::BpSetOkClick() {}
void TForm1::BpSetCanClick() { Pset->SendToBackAndHide(); }
