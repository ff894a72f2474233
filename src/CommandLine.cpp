#include "CommandLine.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString RegisterName = QStringLiteral("Kalvenor.dat");
const QString DataFolderName = QStringLiteral("Kalvenor");

StartPlan failure(const QString& bg, const QString& en)
{
    StartPlan plan;
    plan.action = StartPlan::Action::Fail;
    plan.exitCode = 2;
    plan.text = QStringLiteral("kalvenor: %1\nkalvenor: %2\n"
                               "Вижте / see: kalvenor --help\n")
                    .arg(bg, en);
    return plan;
}

bool sameFolder(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// No argument: the working folder, unless it is the home folder, the root or
// the program's own folder (where desktops start programs) and holds no
// register of its own; then the home folder's register, or the data folder
// under home.
StartPlan planWithoutArgument(const QString& workingFolder, const QString& homeFolder, const QString& programFolder)
{
    const auto holdsRegister = [](const QString& folder) {
        return QFileInfo(QDir(folder).filePath(RegisterName)).isFile();
    };
    StartPlan plan;
    plan.folder = QDir(workingFolder).absolutePath();
    const bool startedByDesktop = sameFolder(workingFolder, homeFolder) || QDir(workingFolder).isRoot() ||
                                  sameFolder(workingFolder, programFolder);
    if (!startedByDesktop || holdsRegister(plan.folder))
        return plan;
    if (holdsRegister(homeFolder)) {
        plan.folder = QDir(homeFolder).absolutePath();
    } else {
        plan.folder = QDir(homeFolder).absoluteFilePath(DataFolderName);
        plan.createFolder = true;
    }
    return plan;
}
} // namespace

StartPlan PlanStart(const QStringList& args, const QString& workingFolder, const QString& homeFolder,
                    const QString& programFolder)
{
    QStringList paths;
    bool options = true;
    for (const QString& arg : args) {
        if (options && arg == QStringLiteral("--")) {
            options = false;
        } else if (options && (arg == QStringLiteral("--help") || arg == QStringLiteral("-h"))) {
            return {StartPlan::Action::Print, UsageText(), 0, {}, false, {}};
        } else if (options && (arg == QStringLiteral("--version") || arg == QStringLiteral("-v"))) {
            return {StartPlan::Action::Print, VersionText(), 0, {}, false, {}};
        } else if (options && arg.startsWith(QLatin1Char('-'))) {
            return failure(QStringLiteral("непознат параметър: %1").arg(arg),
                           QStringLiteral("unknown option: %1").arg(arg));
        } else {
            paths << arg;
        }
    }
    if (paths.size() > 1)
        return failure(QStringLiteral("посочете една папка или един файл, не %1").arg(paths.size()),
                       QStringLiteral("give one folder or one file, not %1").arg(paths.size()));
    if (paths.isEmpty())
        return planWithoutArgument(workingFolder, homeFolder, programFolder);

    const QString& given = paths.front();
    const QFileInfo target(QDir(workingFolder).absoluteFilePath(given));
    if (!target.exists())
        return failure(QStringLiteral("няма такава папка или файл: %1").arg(given),
                       QStringLiteral("no such folder or file: %1").arg(given));
    StartPlan plan;
    if (target.isDir()) {
        plan.folder = QDir::cleanPath(target.absoluteFilePath());
    } else if (target.isFile()) {
        plan.folder = target.absolutePath();
        const QString file = QDir::cleanPath(target.absoluteFilePath());
        // The folder's own register is read at start-up anyway.
        if (file != QDir(plan.folder).filePath(RegisterName))
            plan.registerFile = file;
    } else {
        return failure(QStringLiteral("не е папка или обикновен файл: %1").arg(given),
                       QStringLiteral("not a folder or a regular file: %1").arg(given));
    }
    return plan;
}

bool EnterStartFolder(const StartPlan& plan, QString& message)
{
    message.clear();
    if (plan.createFolder && !QDir().mkpath(plan.folder)) {
        // The program still works, with its files where it was started.
        message = QStringLiteral("kalvenor: папката %1 не може да бъде създадена; файловете остават в %2\n"
                                 "kalvenor: cannot create the folder %1; the files stay in %2\n")
                      .arg(plan.folder, QDir::currentPath());
        return true;
    }
    if (!QDir::setCurrent(plan.folder)) {
        message = QStringLiteral("kalvenor: не може да се влезе в папката %1\n"
                                 "kalvenor: cannot enter the folder %1\n")
                      .arg(plan.folder);
        return false;
    }
    return true;
}

QString UsageText()
{
    return QStringLiteral("Употреба: kalvenor [ПАПКА|ФАЙЛ]\n"
                          "Регистър на кръстосванията на главния разпределител.\n"
                          "\n"
                          "  ПАПКА          стартира в папката: Kalvenor.dat, Type.ini и RegCab.ini\n"
                          "                 се четат оттам и се записват там\n"
                          "  ФАЙЛ           стартира в папката на файла и го отваря като регистър,\n"
                          "                 както след \"Отвори\"\n"
                          "  без аргумент   папката, от която е стартирана програмата; ако това е\n"
                          "                 домашната папка и в нея няма Kalvenor.dat, ~/Kalvenor\n"
                          "                 (създава се, ако липсва)\n"
                          "  -h, --help     показва този текст\n"
                          "  -v, --version  показва версията\n"
                          "\n"
                          "Usage: kalvenor [FOLDER|FILE]\n"
                          "Register of the cross-connections on the main distribution frame.\n"
                          "\n"
                          "  FOLDER         start in the folder: Kalvenor.dat, Type.ini and RegCab.ini\n"
                          "                 are read from there and saved there\n"
                          "  FILE           start in the file's folder with that file as the register,\n"
                          "                 as after \"Отвори\" (Open)\n"
                          "  no argument    the folder the program is started in; when that is the\n"
                          "                 home folder and holds no Kalvenor.dat, ~/Kalvenor\n"
                          "                 (created when missing)\n"
                          "  -h, --help     show this text\n"
                          "  -v, --version  show the version\n");
}

QString VersionText() { return QStringLiteral("kalvenor " KALVENOR_VERSION "\n"); }
