// Qt's own texts (the buttons of a message box, the file dialogs, the text
// fields' menu, the print dialogs) and dates in Bulgarian, whatever language
// the computer is set to.
#pragma once

class QCoreApplication;

// Loads Qt's Bulgarian translation, from the "translations" folder next to
// the program (where the Windows package puts it) or from Qt's own; false
// when neither has it (the standard texts then stay in English).
bool UseBulgarian(QCoreApplication& app);
