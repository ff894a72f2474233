// Creates the main window in a fresh temporary working folder holding the
// files a test chooses, answers its dialogs, and reads back what the
// operator would see and what lands on disk.
#pragma once

#include "../BoxTitles.h"
#include "Unit1/Unit1.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/SortGrid.h"
#include "register/record/Cp1251.h"
#include "register/store/RecordEdit.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

// A QString in a failed check prints as its text, not as bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// UTF-8 test text -> the Windows-1251 bytes the register holds.
inline std::string cp(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }

// Runs action with the program's real dialogs instead of the answers a test
// queues: the first dialog that opens (a message box, a file dialog) is
// handed to answer, which reads it and closes it as the operator would.
// Dialogs after it are recorded as unanswered again.
inline void WithRealDialog(const std::function<void()>& action, const std::function<void(QDialog&)>& answer)
{
    bool opened = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible() || opened)
            return;
        opened = true;
        poll.stop();
        Dialogs::setTestMode(true);
        answer(*d);
    });
    Dialogs::setTestMode(false);
    poll.start(0);
    action();
    poll.stop();
    Dialogs::setTestMode(true);
    EXPECT_TRUE(opened) << "no dialog opened";
}

class FormTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString oldCwd;
    std::unique_ptr<TForm1> form;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        oldCwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        QLocale::setDefault(QLocale(QLocale::Bulgarian, QLocale::Bulgaria));
        Dialogs::reset();
        Dialogs::setTestMode(true);
    }

    void TearDown() override
    {
        form.reset();
        QDir::setCurrent(oldCwd);
        EXPECT_EQ(Dialogs::unansweredCount(), 0) << "a dialog was shown that the test did not answer";
        ExpectBulgarianTitles(Dialogs::takeBoxesShown());
        Dialogs::reset();
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    void put(const QString& name, std::string_view bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    std::string get(const QString& name) const
    {
        QFile f(QDir(dir.path()).absoluteFilePath(name));
        if (!f.open(QIODevice::ReadOnly))
            return "<missing>";
        const QByteArray b = f.readAll();
        return std::string(b.constData(), static_cast<size_t>(b.size()));
    }

    TForm1& start()
    {
        form.reset(); // a restart: the window before is closed first (and its lock on the register let go)
        form = std::make_unique<TForm1>();
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return *form;
    }

    TSortGrid& grid() const { return *form->SortGrid1; }
    QString cell(int col, int row) const { return grid().CellText(col, row); }
    QWidget* viewport() const { return grid().viewport(); }
    QPoint cellCenter(int col, int row) const { return grid().CellRect(col, row).center(); }

    void clickCell(int col, int row, Qt::MouseButton button = Qt::LeftButton,
                   Qt::KeyboardModifiers mods = Qt::NoModifier) const
    {
        QTest::mouseClick(viewport(), button, mods, cellCenter(col, row));
    }

    // A record added at the end as any change is made: one step of the undo.
    static void addRecord(TForm1& f, const std::string& line)
    {
        RecordEdit e;
        e.insert(f.Records.size(), line);
        f.ChangeRecords(std::move(e));
    }

    // The texts of a list row, columns 0 to 6.
    QStringList rowTexts(int row) const
    {
        QStringList l;
        for (int c = 0; c < 7; ++c)
            l << cell(c, row);
        return l;
    }
};
