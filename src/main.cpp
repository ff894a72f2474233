#include "CommandLine.h"
#include "Unit1/Unit1.h"
#include "platform/Language.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#endif
#ifdef Q_OS_LINUX
#include <xcb/xcb.h>
#endif

namespace {
// The arguments as the user typed them. On Windows the narrow ones are in the
// system's code page, which cannot hold every file name; the wide command line can.
QStringList programArguments(int argc, char* argv[])
{
    QStringList args;
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            args << QString::fromWCharArray(wide[i]);
        LocalFree(wide);
    }
#else
    for (int i = 1; i < argc; ++i)
        args << QFile::decodeName(argv[i]);
#endif
    return args;
}

// The folder of the program itself: a Windows menu entry starts it there.
QString programFolder()
{
#ifdef Q_OS_WIN
    wchar_t path[32768];
    const DWORD n = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    if (n > 0 && n < std::size(path))
        return QFileInfo(QString::fromWCharArray(path, int(n))).absolutePath();
#endif
    return QString();
}

// Text for the command line: --help, --version and the errors, as UTF-8. A
// Windows program started from a console has no output of its own unless it
// borrows that console, which takes the text as it is; output sent to a pipe
// or a file gets the UTF-8 bytes, with no line ends added.
void printToConsole(const QString& text, FILE* stream)
{
#ifdef Q_OS_WIN
    const DWORD which = stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        if (!AttachConsole(ATTACH_PARENT_PROCESS))
            return;
        handle = GetStdHandle(which);
    }
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(handle, &mode)) {
        WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(text.utf16()), DWORD(text.size()), &written, nullptr);
    } else {
        const QByteArray bytes = text.toUtf8();
        WriteFile(handle, bytes.constData(), DWORD(bytes.size()), &written, nullptr);
    }
#else
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
#endif
}

#ifdef Q_OS_LINUX
// Why no window can be shown here, or nothing when a display is there. Qt
// stops the program inside its platform plugin when the X display named in
// DISPLAY does not answer, so that display is asked first; a Wayland display
// or a platform chosen by hand is left to Qt.
QString missingDisplay()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return {};
    const QByteArray display = qgetenv("DISPLAY");
    const QString hint = QStringLiteral("xvfb-run -a kalvenor\n");
    if (display.isEmpty())
        return QStringLiteral("kalvenor: няма екран (DISPLAY и WAYLAND_DISPLAY не са зададени); стартирайте "
                              "програмата от работния плот или под виртуален екран: ") +
               hint +
               QStringLiteral("kalvenor: no display found (DISPLAY and WAYLAND_DISPLAY are not set); start it "
                              "from a desktop session, or under a virtual display: ") +
               hint;
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (answers)
        return {};
    const QString name = QString::fromLocal8Bit(display);
    return QStringLiteral("kalvenor: няма екран (екранът „%1“ от DISPLAY не отговаря); стартирайте програмата от "
                          "работния плот или под виртуален екран: ")
               .arg(name) +
           hint +
           QStringLiteral("kalvenor: no display found (the display \"%1\" in DISPLAY does not answer); start it "
                          "from a desktop session, or under a virtual display: ")
               .arg(name) +
           hint;
}
#endif
} // namespace

int main(int argc, char* argv[])
{
    // The command line is read before any window exists, so that --help,
    // --version and a wrong path need no display.
    const QStringList args = programArguments(argc, argv);
    const StartPlan plan = PlanStart(args, QDir::currentPath(), QDir::homePath(), programFolder());
    if (plan.action != StartPlan::Action::Run && plan.action != StartPlan::Action::Print &&
        plan.action != StartPlan::Action::Fail) {
        // --export, --check and the server's actions: no window, no display
        // needed; the application only for what a register's store needs of Qt.
        int qtArgc = 1;
        QCoreApplication app(qtArgc, argv);
        const BatchResult done = RunWithoutWindow(plan);
        printToConsole(done.out, stdout);
        printToConsole(done.err, stderr);
        return done.exitCode;
    }
    if (plan.action != StartPlan::Action::Run) {
        printToConsole(plan.text, plan.action == StartPlan::Action::Print ? stdout : stderr);
        return plan.exitCode;
    }
#if defined(Q_OS_LINUX)
    // Without a display Qt would stop inside its platform plugin; say it
    // plainly, before any folder is made or entered.
    if (const QString why = missingDisplay(); !why.isEmpty()) {
        printToConsole(why, stderr);
        return 1;
    }
#endif
    QString message;
    const bool entered = EnterStartFolder(plan, message);
    if (!message.isEmpty())
        printToConsole(message, stderr);
    if (!entered)
        return 2;

    // Qt's own options are not taken from the command line: the arguments are the program's.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("kalvenor"));
    QApplication::setApplicationVersion(QStringLiteral(KALVENOR_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(KALVENOR_APP_ID));
    UseBulgarian(app);
    // The icon's sizes, built into the program.
    QIcon icon;
    for (const QFileInfo& file : QDir(QStringLiteral(":/icons")).entryInfoList(QDir::Files))
        icon.addFile(file.filePath());
    QApplication::setWindowIcon(icon);
    // The window's font, where the system lacks it.
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    TForm1 form(nullptr, plan.registerFile);
    form.show();
    return app.exec();
}
