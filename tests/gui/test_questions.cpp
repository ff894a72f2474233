// The program's questions and dialogs as the operator meets them: Qt's own
// texts in Bulgarian, Enter never drops or overwrites data, and "Отвори"
// lists registers, not the files kept beside them.
#include "Fixture.h"

#include "platform/StringGrid.h"
#include "register/store/RecordEdit.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace {
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

QString shownText(const QAbstractButton* b) { return b->text().remove(QLatin1Char('&')); }

// What a message box showed: its title, its buttons (in alphabetical order)
// and the one Enter presses.
struct BoxSeen {
    QString title;
    QStringList buttons;
    QString onEnter;
};

BoxSeen read(QDialog& d)
{
    auto* box = qobject_cast<QMessageBox*>(&d);
    EXPECT_NE(box, nullptr) << "not a message box: " << d.metaObject()->className();
    if (!box)
        return {};
    BoxSeen seen{box->windowTitle(), {}, box->defaultButton() ? shownText(box->defaultButton()) : QString()};
    for (const QAbstractButton* b : box->buttons())
        seen.buttons << shownText(b);
    seen.buttons.sort();
    return seen;
}
} // namespace

TEST_F(FormTest, MessageBoxesSpeakBulgarian)
{
    put("Kalvenor.dat", "t^A^^|^^^\r\n");
    TForm1& f = start();
    RecordEdit deletion;
    deletion.erase(0, "t^A^^|^^^");
    f.ChangeRecords(deletion);

    // "Отвори" with unsaved changes asks first; Escape cancels the opening.
    BoxSeen seen;
    Dialogs::queueMenuChoice(0); // "Отвори" → "Файл..."
    WithRealDialog([&] { f.btn_open->click(); },
                   [&](QDialog& d) {
                       seen = read(d);
                       QTest::keyClick(&d, Qt::Key_Escape);
                   });
    EXPECT_EQ(seen.title, u("Предупреждение"));
    EXPECT_EQ(seen.buttons, (QStringList{u("Да"), u("Не"), u("Отказ")}));
    EXPECT_EQ(seen.onEnter, u("Да"));
    EXPECT_EQ(f.Dirty(), 1);
    EXPECT_TRUE(f.Records.empty());
}

// Every question whose "yes" drops or overwrites data answers Enter with the
// safe answer: the data stays as it was.
TEST_F(FormTest, EnterOnAQuestionKeepsTheData)
{
    struct Case {
        const char* name;
        std::string path;                    // of record 1 ("b")
        std::function<void(TForm1&)> change; // in the open details panel; none: delete record 1
        QStringList buttons;
        QString onEnter;
    };
    const QStringList yesNo = {u("Да"), u("Не")};
    const Case cases[] = {
        {"deleting a record", "r1~2|", nullptr, yesNo, u("Не")},
        {"storing a changed path that drops hops the editor cannot show", "r1~2|x9~9|",
         [](TForm1& f) { f.SGpath->SetCells(3, 1, QStringLiteral("3")); }, yesNo, u("Не")},
        {"storing a kind typed by hand as an unknown hop", "r1~2|",
         [](TForm1& f) { f.SGpath->SetCells(1, 1, u("Кабелен")); }, yesNo, u("Не")},
        {"storing onto a pair another connection uses", "r1~2|",
         [](TForm1& f) { f.SGpath->SetCells(3, 1, QStringLiteral("1")); }, yesNo, u("Не")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = "a^1^r1~1|^|^^^\r\nb^2^" + c.path + "^|^^^\r\n";
        put("Kalvenor.dat", before);
        TForm1& f = start();
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCenter(2, 2));
        std::function<void()> ask = [&f] { f.N3Click(); };
        if (c.change) {
            QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCenter(2, 2));
            ASSERT_TRUE(f.Pdetails->isVisible());
            c.change(f);
            ask = [&f] { f.Bok->click(); };
        }
        BoxSeen seen;
        WithRealDialog(ask, [&](QDialog& d) {
            seen = read(d);
            QTest::keyClick(&d, Qt::Key_Return);
        });
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.onEnter, c.onEnter);
        ASSERT_EQ(f.Records.size(), 2u);
        EXPECT_EQ(std::string(f.Records[1]), "b^2^" + c.path + "^|^^^");
        EXPECT_EQ(f.Dirty(), 0);
        EXPECT_EQ(f.Pdetails->isVisible(), c.change != nullptr) << "the panel stays as typed";
    }
}

// "Отвори" lists the registers, not the lock and backup files beside them;
// its second choice lists every file. The dialog's own texts are Bulgarian.
TEST_F(FormTest, OpenListsRegistersOnly)
{
    put("Kalvenor.dat", "");
    put("Frame2.dat", "");
    put("Kalvenor.dat.bak", "");
    TForm1& f = start(); // leaves Kalvenor.dat.lock and Kalvenor.dat.lock.who beside the register
    ASSERT_TRUE(QFile::exists(path("Kalvenor.dat.lock")));
    QStringList filters, buttons;
    Dialogs::queueMenuChoice(0); // "Отвори" → "Файл..."
    WithRealDialog([&] { f.btn_open->click(); },
                   [&](QDialog& d) {
                       auto* files = qobject_cast<QFileDialog*>(&d);
                       ASSERT_NE(files, nullptr) << d.metaObject()->className();
                       filters = files->nameFilters();
                       for (const QDialogButtonBox* box : files->findChildren<QDialogButtonBox*>())
                           for (const QAbstractButton* b : box->buttons())
                               buttons << shownText(b);
                       files->reject();
                   });
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters[1], u("Всички файлове (*)"));
    const QString first = filters[0];
    const QStringList patterns =
        first.mid(first.indexOf(QLatin1Char('(')) + 1).chopped(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    EXPECT_EQ(QDir(dir.path()).entryList(patterns, QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("Frame2.dat"), QStringLiteral("Kalvenor.dat")}));
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{u("Отваряне"), u("Отказ")}));
}
