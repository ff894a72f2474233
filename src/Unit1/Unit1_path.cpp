#include "Unit1/Unit1.h"

// (to be written)
void TForm1::SGpathClick() {}
void TForm1::CBcol1Exit() {}
void TForm1::CBcol2Exit() {}
std::string TForm1::SGpathToStr() const { return {}; }
void TForm1::StrToSGpath(const std::string&) {}
