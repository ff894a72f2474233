#include "CommandLine.h"

#include "register/record/Cp1251.h"
#include "register/exchange/Export.h"
#include "register/files/Files.h"
#include "register/search/Matching.h"
#include "register/frame/PairIndex.h"
#include "register/record/Record.h"
#include "register/store/RecordStore.h"
#include "register/document/RegisterDocument.h"
#include "register/frame/RegisterCheck.h"
#ifdef KALVENOR_SERVER
#include "register/server/ServerAddress.h"
#endif
#ifdef KALVENOR_XLSX
#include "register/exchange/XlsxExport.h"
#endif

#include <QDir>
#include <QFileInfo>

namespace {
const QString DataFolderName = QStringLiteral("Kalvenor");
#ifdef KALVENOR_XLSX
const QString BatchFormats = QStringLiteral(".xlsx, .csv");
#else
const QString BatchFormats = QStringLiteral(".csv"); // this build has no XLSX writer
#endif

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
        return QFileInfo(QDir(folder).filePath(DataFileName)).isFile();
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
// --export and --check: the register named (a folder: its Kalvenor.dat), or
// the one the window would open.
StartPlan planBatch(StartPlan::Action action, const QString& exportFile, const QStringList& paths,
                    const QString& workingFolder, const QString& homeFolder, const QString& programFolder)
{
    StartPlan plan;
    if (paths.isEmpty()) {
        plan = planWithoutArgument(workingFolder, homeFolder, programFolder);
        plan.createFolder = false; // nothing is made for a register that is not there
        if (plan.registerFile.isEmpty())
            plan.registerFile = QDir(plan.folder).filePath(DataFileName);
    } else {
        const QString& given = paths.front();
        const QFileInfo target(QDir(workingFolder).absoluteFilePath(given));
        if (!target.exists())
            return failure(QStringLiteral("няма такава папка или файл: %1").arg(given),
                           QStringLiteral("no such folder or file: %1").arg(given));
        plan.folder = target.isDir() ? QDir::cleanPath(target.absoluteFilePath()) : target.absolutePath();
        plan.registerFile = target.isDir() ? QDir(plan.folder).filePath(DataFileName)
                                           : QDir::cleanPath(target.absoluteFilePath());
    }
    plan.action = action;
    if (action == StartPlan::Action::Export) {
        const QString suffix = QFileInfo(exportFile).suffix().toLower();
#ifdef KALVENOR_XLSX
        const bool known = suffix == QStringLiteral("xlsx") || suffix == QStringLiteral("csv");
#else
        const bool known = suffix == QStringLiteral("csv");
#endif
        if (!known)
            return failure(
                QStringLiteral("видът на файла се познава по разширението му: %1").arg(BatchFormats),
                QStringLiteral("the file's extension tells its format: %1").arg(BatchFormats));
        plan.exportFile = QDir::cleanPath(QDir(workingFolder).absoluteFilePath(exportFile));
    }
    return plan;
}
} // namespace

StartPlan PlanStart(const QStringList& args, const QString& workingFolder, const QString& homeFolder,
                    const QString& programFolder)
{
    QStringList paths;
    bool options = true;
    StartPlan::Action batch = StartPlan::Action::Run;
    QString exportFile;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool batchOption = arg == QStringLiteral("--export") || arg == QStringLiteral("--check");
        if (options && batchOption && batch != StartPlan::Action::Run) {
            return failure(QStringLiteral("--export и --check не вървят заедно"),
                           QStringLiteral("--export and --check do not go together"));
        } else if (options && arg == QStringLiteral("--export")) {
            if (i + 1 >= args.size())
                return failure(QStringLiteral("--export иска име на файл: ФАЙЛ.xlsx или ФАЙЛ.csv"),
                               QStringLiteral("--export needs a file name: FILE.xlsx or FILE.csv"));
            batch = StartPlan::Action::Export;
            exportFile = args[++i];
        } else if (options && arg == QStringLiteral("--check")) {
            batch = StartPlan::Action::Check;
        } else if (options && arg == QStringLiteral("--")) {
            options = false;
        } else if (options && (arg == QStringLiteral("--help") || arg == QStringLiteral("-h"))) {
            return {StartPlan::Action::Print, UsageText(), 0, {}, false, {}, {}};
        } else if (options && (arg == QStringLiteral("--version") || arg == QStringLiteral("-v"))) {
            return {StartPlan::Action::Print, VersionText(), 0, {}, false, {}, {}};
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
    if (batch != StartPlan::Action::Run)
        return planBatch(batch, exportFile, paths, workingFolder, homeFolder, programFolder);
    if (paths.isEmpty())
        return planWithoutArgument(workingFolder, homeFolder, programFolder);

    const QString& given = paths.front();
#ifdef KALVENOR_SERVER
    // A register on a server: the window starts where it would without an
    // argument (its pick lists' folder for a register file opened later)
    // and opens that register. The address is libpq's to check, not a path.
    if (ServerAddress::isServerAddress(given)) {
        StartPlan plan = planWithoutArgument(workingFolder, homeFolder, programFolder);
        plan.registerFile = given;
        return plan;
    }
#endif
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
        if (file != QDir(plan.folder).filePath(DataFileName))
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

BatchResult RunWithoutWindow(const StartPlan& plan)
{
    BatchResult r;
    // Read as the window reads it, and only read: no lock, no backup, no
    // history, nothing written beside it; what the reading has to say (a
    // byte 0 that hides the rest of the file) goes to the standard error.
    RecordStore records;
    RegisterDocument document(records);
    document.setFiles(plan.registerFile, {}, {});
    try {
        // The window starts a missing register empty; there is nothing here to read.
        if (!FileExists(plan.registerFile))
            throw FileError(FileErrorMessage(FileAct::Open, plan.registerFile, FileNotThere()),
                            plan.registerFile);
        document.load([](RegisterDocument::Part, std::shared_ptr<PackedLines>) {});
    } catch (const FileError& e) {
        r.exitCode = ExitCode::CannotRead;
        r.err = QStringLiteral("kalvenor: %1\n").arg(e.message());
        return r;
    }
    for (const QString& notice : document.takeNotices())
        r.err += QStringLiteral("kalvenor: %1\n").arg(notice);

    if (plan.action == StartPlan::Action::Export) {
        const QDir folder(plan.folder);
        if (IsOneOfFiles(plan.exportFile,
                         {plan.registerFile, folder.filePath(TypeFileName), folder.filePath(RegCabFileName)})) {
            r.exitCode = ExitCode::CannotWrite;
            r.err += QStringLiteral("kalvenor: %1 е файл на регистъра; експортът не може да го замени\n"
                                   "kalvenor: %1 is one of the register's files; an export never replaces it\n")
                        .arg(QDir::toNativeSeparators(plan.exportFile));
            return r;
        }
        try {
#ifdef KALVENOR_XLSX
            if (QFileInfo(plan.exportFile).suffix().toLower() == QStringLiteral("xlsx")) {
                const size_t cut = ExportXlsx(plan.exportFile, RegisterTable(records)).cutCells;
                if (cut > 0)
                    r.err += QStringLiteral("kalvenor: %1 полета са по-дълги от %2 знака и в XLSX са съкратени\n"
                                           "kalvenor: %1 fields are longer than %2 characters and were cut in XLSX\n")
                                .arg(cut)
                                .arg(XlsxMostCellChars);
                return r;
            }
#endif
            ExportCsv(plan.exportFile, RegisterTable(records), CsvFormat{});
        } catch (const FileError& e) {
            r.exitCode = ExitCode::CannotWrite;
            r.err += QStringLiteral("kalvenor: %1\n").arg(e.message());
        }
        return r;
    }

    PairIndex pairs;
    pairs.rebuild(records);
    const CheckResult check = CheckRegister(records, pairs);
    const QString file = QFileInfo(plan.registerFile).fileName();
    for (const CheckRow& row : check.rows) {
        const std::string_view line = records[row.record];
        r.out += QStringLiteral("%1:%2: %3 %4: %5\n")
                     .arg(file)
                     .arg(row.record + 1)
                     .arg(FromCp1251(FieldView(line, 1)), FromCp1251(FieldView(line, 2)),
                          FindingText(row, records));
    }
    r.err += CheckSummary(check) + QLatin1Char('\n');
    r.exitCode = check.rows.empty() ? 0 : ExitCode::Findings;
    return r;
}

QString UsageText()
{
    // Laid out for help2man too, which makes the manual page from it: the
    // English "Usage:" and its "or:" lines become the synopsis, a tag is set
    // off from its text by two spaces or more, and lines of one indent are
    // one paragraph.
    return QStringLiteral("Употреба: kalvenor [ПАПКА|ФАЙЛ]\n"
                          "  или:    kalvenor --export ФАЙЛ.xlsx|ФАЙЛ.csv [ПАПКА|ФАЙЛ]\n"
                          "  или:    kalvenor --check [ПАПКА|ФАЙЛ]\n"
                          "Регистър на кръстосванията на главния разпределител.\n"
                          "\n"
                          "  ПАПКА           стартира в папката: Kalvenor.dat, Type.ini и RegCab.ini\n"
                          "                  се четат оттам и се записват там\n"
                          "  ФАЙЛ            стартира в папката на файла и го отваря като регистър,\n"
                          "                  както след „Отвори“\n"
                          "  без аргумент    папката, от която е стартирана програмата; ако това е\n"
                          "                  домашната папка и в нея няма Kalvenor.dat, ~/Kalvenor\n"
                          "                  (създава се, ако липсва)\n"
                          "  --export ИЗХОД  записва целия регистър в ИЗХОД без прозорец: XLSX или\n"
                          "                  CSV (с точка и запетая) според разширението\n"
                          "  --check         отпечатва проверката на регистъра без прозорец, по ред\n"
                          "                  за всеки намерен запис\n"
                          "  -h, --help      показва този текст\n"
                          "  -v, --version   показва версията\n"
                          "\n"
                          "--export и --check четат регистъра (ФАЙЛ, Kalvenor.dat в ПАПКА или този,\n"
                          "който програмата би отворила) и не го променят.\n"
                          "\n"
                          "Изходни кодове: 0 успех; 1 --check намери нещо (или за прозореца няма\n"
                          "екран); 2 грешен команден ред или липсваща папка/файл; 3 регистърът не\n"
                          "може да се прочете; 4 файлът на --export не може да се запише.\n"
                          "\n"
                          "Usage: kalvenor [FOLDER|FILE]\n"
                          "  or:  kalvenor --export FILE.xlsx|FILE.csv [FOLDER|FILE]\n"
                          "  or:  kalvenor --check [FOLDER|FILE]\n"
                          "Register of the cross-connections on the main distribution frame.\n"
                          "\n"
                          "  FOLDER         start in the folder: Kalvenor.dat, Type.ini and RegCab.ini\n"
                          "                 are read from there and saved there\n"
                          "  FILE           start in the file's folder with that file as the register,\n"
                          "                 as after \"Отвори\" (Open)\n"
                          "  no argument    the folder the program is started in; when that is the\n"
                          "                 home folder and holds no Kalvenor.dat, ~/Kalvenor\n"
                          "                 (created when missing)\n"
                          "  --export OUT   write the whole register to OUT without a window: XLSX or\n"
                          "                 CSV (semicolons) by its extension\n"
                          "  --check        print the register check without a window, one line for\n"
                          "                 each record found\n"
                          "  -h, --help     show this text\n"
                          "  -v, --version  show the version\n"
                          "\n"
                          "--export and --check read the register (FILE, Kalvenor.dat in FOLDER or the\n"
                          "one the program would open) and never change it.\n"
                          "\n"
                          "Exit codes: 0 success; 1 --check found something (or there is no display\n"
                          "for the window); 2 a wrong command line or a missing folder or file; 3 the\n"
                          "register cannot be read; 4 the --export file cannot be written.\n");
}

QString VersionText() { return QStringLiteral("kalvenor " KALVENOR_VERSION "\n"); }
