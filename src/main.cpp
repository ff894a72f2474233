#include "Unit1/Unit1.h"

#include <QApplication>
#include <QFont>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
#if defined(Q_OS_LINUX)
    // Without a display Qt would stop inside its platform plugin; say it plainly.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fputs("kalvenor: no display found (DISPLAY is not set); on a machine without a screen run it "
                   "under a virtual one: xvfb-run -a make run\n",
                   stderr);
        return 1;
    }
#endif
    QApplication app(argc, argv);
    // The window's font, where the system lacks it.
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    TForm1 form;
    form.show();
    return app.exec();
}
