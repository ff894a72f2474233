// Writes what the list shows for one generated register: the rows as loaded,
// after each column's header is clicked once and twice, and after a set of
// searches. The Linux and the Windows program must write the same text
// (scripts/compare-windows-linux.sh runs both and compares).
//
//   list_dump FOLDER OUTPUT      the register is generated into FOLDER first
#include "RegisterGenerator.h"
#include "Unit1/Unit1.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/SortGrid.h"
#include "register/files/Files.h"
#include "register/record/Record.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {
// Records that hold every character a register line may carry, in random
// mixes, so the sort meets punctuation, "№", letter case and the Latin
// look-alikes of Cyrillic letters, not only the generator's words.
void appendMixedRecords(const QString& registerFile, int count)
{
    std::string alphabet;
    for (int b = 32; b < 256; ++b)
        if (b != '^' && b != '|' && b != '~' && b != 127 && b != 0x98)
            alphabet += static_cast<char>(b);
    uint64_t state = 0x6469666621ull;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<size_t>(state >> 33);
    };
    std::vector<std::string> lines = RegisterFileLines(registerFile);
    for (int i = 0; i < count; ++i) {
        RecordValues v;
        auto word = [&](size_t maxLen) {
            std::string w;
            const size_t n = next() % (maxLen + 1);
            for (size_t k = 0; k < n; ++k)
                w += alphabet[next() % alphabet.size()];
            return w;
        };
        v.type = word(6);
        v.link = word(8);
        v.path = "r" + std::to_string(next() % 50) + "~" + std::to_string(next() % 100) + "|";
        v.office = word(10);
        v.unit = word(4);
        lines.push_back(BuildRecordLine(v));
    }
    WriteLinesFile(registerFile, lines);
}

class Dump {
public:
    explicit Dump(TForm1& form) : form_(form), grid_(*form.SortGrid1) {}

    void rows(const char* section)
    {
        text_ += QStringLiteral("== %1: %2 rows\n").arg(QString::fromUtf8(section)).arg(grid_.RowCount() - 1);
        for (int r = 1; r < grid_.RowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < grid_.ColCount(); ++c)
                cells << grid_.CellText(c, r);
            text_ += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
        }
    }
    void clickHeader(int col)
    {
        QTest::mouseClick(grid_.viewport(), Qt::LeftButton, Qt::NoModifier, grid_.CellRect(col, 0).center());
    }
    void search(const char* name, bool caseSensitive, const QString& type, const QString& link)
    {
        QTest::mouseClick(form_.Bfind, Qt::LeftButton);
        form_.ChBcaseSen->setChecked(caseSensitive);
        form_.ChBtype->setChecked(!type.isEmpty());
        form_.CBtypeF->SetText(type);
        form_.ChBlink->setChecked(!link.isEmpty());
        form_.Elink->setText(link);
        form_.ChBregCab->setChecked(false);
        QTest::mouseClick(form_.BpFind, Qt::LeftButton);
        rows(name);
        form_.BshowAll->click();
    }
    const QString& text() const { return text_; }

private:
    TForm1& form_;
    TSortGrid& grid_;
    QString text_;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: list_dump FOLDER OUTPUT\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1; // the folder and the file are this program's, not Qt's
    QApplication app(qtArgc, argv);
    // The same fonts on both systems, as the tests have them.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    GenerateRegister(20000, folder);
    appendMixedRecords(QDir(folder).filePath(QStringLiteral("Kalvenor.dat")), 2000);
    QDir::setCurrent(folder);
    QLocale::setDefault(QLocale(QLocale::Bulgarian, QLocale::Bulgaria));
    Dialogs::setTestMode(true);

    auto form = std::make_unique<TForm1>();
    form->show();
    const bool exposed = QTest::qWaitForWindowExposed(form.get());
    form->activateWindow();
    if (!exposed || !QTest::qWaitForWindowActive(form.get())) {
        std::fprintf(stderr, "list_dump: the window did not come up\n");
        return 1;
    }
    Dump dump(*form);
    dump.rows("loaded");
    for (int col = 0; col < 6; ++col) {
        dump.clickHeader(col);
        dump.rows(QStringLiteral("column %1 once").arg(col).toUtf8().constData());
        dump.clickHeader(col);
        dump.rows(QStringLiteral("column %1 twice").arg(col).toUtf8().constData());
    }
    dump.search("link 12", true, QString(), QStringLiteral("12"));
    dump.search("link к, any case", false, QString(), QStringLiteral("к"));
    dump.search("link К, this case", true, QString(), QStringLiteral("К"));
    dump.search("type", true, QStringLiteral("Наета линия"), QString());
    dump.search("type, any case", false, QStringLiteral("наета ЛИНИЯ"), QString());
    dump.search("type and link", false, QStringLiteral("isdn"), QStringLiteral("1"));

    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "list_dump: cannot write %s\n", argv[2]);
        return 1;
    }
    out.write(dump.text().toUtf8());
    if (Dialogs::unansweredCount() != 0) {
        for (const QString& shown : Dialogs::takeShown())
            std::fprintf(stderr, "list_dump: a dialog showed: %s\n", shown.toUtf8().constData());
        return 1;
    }
    return 0;
}
