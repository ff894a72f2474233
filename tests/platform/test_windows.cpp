// Windows and lists on screens too small for them: where a window goes on
// its screen, and the whole text of a cell that cannot show it on hover.
#include "platform/CutTextTips.h"
#include "platform/ScreenFit.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <ostream>

// A rectangle in a failed check prints as its place and size.
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {
const QMargins Frame(8, 32, 8, 8);

struct Placement {
    const char* what;
    QSize wanted, minimum;
    QRect available, over;
    QRect expected; // the client area
};

TEST(PlaceOnScreen, InsideTheFreeAreaFrameAndAllCentredOverItsWindow)
{
    const QRect small(0, 0, 1024, 768), second(1920, 0, 1024, 768);
    const Placement cases[] = {
        {"fits: centred over the window it opens from", {600, 400}, {0, 0}, small, {0, 0, 800, 600},
         {100, 100, 600, 400}},
        {"wider and higher than the screen: as large as the screen leaves", {1200, 900}, {300, 200}, small, {},
         {8, 32, 1008, 728}},
        {"over a window at the screen's edge: moved in", {600, 400}, {0, 0}, small, {700, 500, 300, 200},
         {416, 360, 600, 400}},
        {"on a second screen, right of the first", {1200, 560}, {0, 0}, second, {},
         {1928, 104, 1008, 560}},
        {"a minimum larger than the design is kept", {300, 200}, {500, 300}, small, {}, {262, 234, 500, 300}},
        {"a screen smaller than the minimum: the screen wins", {600, 400}, {900, 700}, {0, 0, 800, 600}, {},
         {8, 32, 784, 560}},
    };
    for (const Placement& c : cases)
        EXPECT_EQ(PlaceOnScreen(c.wanted, c.minimum, Frame, c.available, c.over), c.expected) << c.what;
}

// What a hover over a cell shows: the tooltip's text, or nothing.
QString hoverText(QTableWidget& t, int row, int col)
{
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    const QPoint at = t.visualItemRect(t.item(row, col)).center();
    QHelpEvent e(QEvent::ToolTip, at, t.viewport()->mapToGlobal(at));
    QApplication::sendEvent(t.viewport(), &e);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

TEST(CutTextTips, ACutCellShowsItsWholeTextAndThenItsOwnTip)
{
    QTableWidget t(2, 2);
    t.horizontalHeader()->setStretchLastSection(false);
    t.setWordWrap(false);
    t.setColumnWidth(0, 60);
    t.setColumnWidth(1, 400);
    ShowCutTextsOnHover(&t);
    const QString longText = QStringLiteral("променена (променено извън програмата, докато не е била отворена)");
    t.setItem(0, 0, new QTableWidgetItem(longText));
    t.setItem(0, 1, new QTableWidgetItem(QStringLiteral("кратко")));
    t.setItem(1, 0, new QTableWidgetItem(longText));
    t.item(1, 0)->setToolTip(QStringLiteral("своя подсказка"));
    t.setItem(1, 1, new QTableWidgetItem(QStringLiteral("кратко")));
    t.item(1, 1)->setToolTip(QStringLiteral("своя подсказка"));
    t.resize(520, 200);
    t.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));

    EXPECT_EQ(hoverText(t, 0, 0), longText);
    EXPECT_EQ(hoverText(t, 0, 1), QString()) << "a text shown whole needs no tip";
    EXPECT_EQ(hoverText(t, 1, 0), longText + QStringLiteral("\n\nсвоя подсказка"));
    EXPECT_EQ(hoverText(t, 1, 1), QStringLiteral("своя подсказка"));
    t.setColumnWidth(0, 900); // wider than the text in any of the systems' fonts
    EXPECT_EQ(hoverText(t, 0, 0), QString()) << "widened, the column shows the whole text";
}
} // namespace
