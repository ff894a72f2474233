// Every window of the program on a screen of 1024 x 768, the smallest it is
// made for: each opens wholly on the screen, with every button in reach.
// (This program runs on such a screen: see tests/gui/CMakeLists.txt.)
#include "Fixture.h"

#include "../WithPreview.h"
#include "Unit1/MergeConflictDialog.h"
#include "Unit1/Unit1_series.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

namespace {
const QSize Small(1024, 768);

QRect onScreen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// The window's frame lies on the screen, and so does every button a user
// can see in it; the buttons named are among them.
void expectInReach(QWidget& window, const QStringList& named)
{
    QCoreApplication::processEvents();
    SCOPED_TRACE(window.windowTitle().toStdString());
    const QRect screen = window.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window.frameGeometry()))
        << "window at " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " size "
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();
    QStringList seen;
    for (const QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
        // Hidden, or scrolled out of a list that scrolls: not in sight to look for.
        if (!b->isVisible() || b->visibleRegion().isEmpty())
            continue;
        const QRect r = onScreen(b);
        EXPECT_TRUE(screen.contains(r)) << "off the screen: " << b->text().toStdString() << " at " << r.x() << ","
                                        << r.y();
        seen << b->text();
    }
    for (const QString& name : named)
        EXPECT_TRUE(seen.contains(name)) << "no button in sight: " << name.toStdString();
}

class SmallScreen : public FormTest {
protected:
    void SetUp() override
    {
        // The offscreen platform takes the screen tests/gui/CMakeLists.txt gives
        // it from a file; where it cannot (Qt's Windows build under Wine),
        // there is no small screen to try the windows on.
        if (QGuiApplication::primaryScreen()->availableGeometry().size() != Small)
            GTEST_SKIP() << "no 1024 x 768 screen here";
        FormTest::SetUp();
        QString lines;
        for (int i = 1; i <= 30; ++i)
            lines += QStringLiteral("ISDN^%1^r12~%1|^Склад|^^^\r\n").arg(i);
        put("Kalvenor.dat", cp(lines.toUtf8().constData()));
        put("Type.ini", "ISDN\r\n");
        put("RegCab.ini", "12\r\n");
        start();
    }

    // A dialog of the program, shown as it opens and looked at; then cancelled.
    static void lookAtDialog(const std::function<void()>& open, const QStringList& named)
    {
        bool opened = false;
        Dialogs::queueDialog([&](QDialog& d) {
            opened = true;
            d.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
            expectInReach(d, named);
            return false;
        });
        open();
        QCoreApplication::processEvents();
        EXPECT_TRUE(opened);
    }
};

TEST_F(SmallScreen, TheMainWindowAndItsDialogs)
{
    expectInReach(*form, {QStringLiteral("Запази"), QStringLiteral("Настройки")});

    lookAtDialog([&] { form->addSeriesAction->trigger(); }, {QStringLiteral("Добави"), QStringLiteral("Отказ")});

    // A sheet of many columns: the mapping takes many rows.
    QString header, row;
    for (int c = 1; c <= 24; ++c) {
        header += QStringLiteral("Колона с дълго име %1\t").arg(c);
        row += QStringLiteral("%1\t").arg(c);
    }
    put("in.csv", cp((QStringLiteral("Вид на връзката\tВръзка\t") + header + QStringLiteral("\r\nISDN\t900\t") + row +
                      QStringLiteral("\r\n"))
                         .toUtf8()
                         .constData()));
    Dialogs::queueFileName(path("in.csv"));
    lookAtDialog([&] { form->importAction->trigger(); }, {QStringLiteral("Внеси 1 записа"), QStringLiteral("Отказ")});

    lookAtDialog([&] { form->exportAction->trigger(); }, {QStringLiteral("Експорт"), QStringLiteral("Отказ")});

    std::vector<MergeConflict> conflicts(6);
    const std::string ours = cp("ISDN^1^r12~1|^Склад|^^^"), theirs = cp("ISDN^1^r12~1|^Гара|^^^");
    for (MergeConflict& c : conflicts) {
        c.base = {ours};
        c.ours = {ours};
        c.theirs = {theirs};
    }
    lookAtDialog([&] { MergeConflictDialog::ask(form.get(), conflicts); },
                 {QStringLiteral("Обедини и запази"), QStringLiteral("Запази като..."), QStringLiteral("Отказ")});
}

TEST_F(SmallScreen, ThePreviewsAndTheRegisterAsItWas)
{
    ASSERT_TRUE(WithPreview([&] { form->Bprint->click(); },
                            [](TSortGridPreviewForm& preview) {
                                expectInReach(preview, {QStringLiteral("Print"), QStringLiteral("Експорт"),
                                                        QStringLiteral("Затвори")});
                                preview.Bclose->click();
                                EXPECT_FALSE(preview.isVisible());
                            }));
    form->overviewButton->click();
    ASSERT_TRUE(WithPreview([&] { form->overviewPrintButton->click(); },
                            [](TSortGridPreviewForm& preview) {
                                expectInReach(preview, {QStringLiteral("Print"), QStringLiteral("Затвори")});
                            }));

    form->SortGrid1DblClick();
    form->LEoffice->setText(QStringLiteral("Гара"));
    form->Bok->click();
    form->Bsave->click();
    form->changesAction->trigger();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->changesPanel->isVisible());
    form->registerAsOfButton->click();
    QWidget* asOf = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle().startsWith(QStringLiteral("Регистърът към ")))
            asOf = w;
    ASSERT_TRUE(asOf);
    expectInReach(*asOf, {QStringLiteral("Разпечатай"), QStringLiteral("Затвори")});
    asOf->close();
}
} // namespace
