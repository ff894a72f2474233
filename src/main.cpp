#include "CommandLine.h"
#include "Unit1/Unit1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    // The command line is read before any window exists, so that --help,
    // --version and a wrong path need no display.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QFile::decodeName(argv[i]);
    const StartPlan plan = PlanStart(args, QDir::currentPath(), QDir::homePath());
    if (plan.action != StartPlan::Action::Run) {
        std::fputs(plan.text.toLocal8Bit().constData(), plan.action == StartPlan::Action::Print ? stdout : stderr);
        return plan.exitCode;
    }
    QString message;
    const bool entered = EnterStartFolder(plan, message);
    if (!message.isEmpty())
        std::fputs(message.toLocal8Bit().constData(), stderr);
    if (!entered)
        return 2;

#if defined(Q_OS_LINUX)
    // Without a display Qt would stop inside its platform plugin; say it plainly.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fputs("kalvenor: no display found (DISPLAY is not set); on a machine without a screen run it "
                   "under a virtual one: xvfb-run -a make run\n",
                   stderr);
        return 1;
    }
#endif
    // Qt's own options are not taken from the command line: the arguments are the program's.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("kalvenor"));
    QApplication::setApplicationVersion(QStringLiteral(KALVENOR_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(KALVENOR_APP_ID));
    // The icon's sizes, built into the program.
    QIcon icon;
    for (const QFileInfo& file : QDir(QStringLiteral(":/icons")).entryInfoList(QDir::Files))
        icon.addFile(file.filePath());
    QApplication::setWindowIcon(icon);
    // The window's font, where the system lacks it.
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    TForm1 form;
    if (!plan.registerFile.isEmpty())
        form.OpenRegisterFile(plan.registerFile);
    form.show();
    return app.exec();
}
