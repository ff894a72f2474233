// Sorting the connection list by a header click, and its wrapped cells.
#include "Fixture.h"

#include <QLineEdit>

#include <QApplication>
#include <QPainter>
#include <QPushButton>

namespace {

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

const char* LongText = "Наета линия за връзка между централата и отдалечения абонатен "
                       "изнесен модул в с. Горно поле, през кабел 3";

} // namespace

class SortTest : public FormTest {
protected:
    // One record per designation; the type "t<i>" tells which record a row shows.
    void startWith(const std::vector<const char*>& links)
    {
        std::string lines;
        for (size_t i = 0; i < links.size(); ++i)
            lines += "t" + std::to_string(i) + "^" + cp(links[i]) + "^^|^^^\r\n";
        if (!links.empty())
            put("Kalvenor.dat", lines);
        start();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void clickHeader(int col, Qt::MouseButton button = Qt::LeftButton,
                     Qt::KeyboardModifiers mods = Qt::NoModifier) const
    {
        if (button == Qt::RightButton)
            Dialogs::queueMenuChoice(-1); // the list's menu opens first
        QTest::mouseClick(viewport(), button, mods, cellCenter(col, 0));
    }

    QStringList column(int col) const
    {
        QStringList l;
        for (int r = 1; r < grid().RowCount(); ++r)
            l << cell(col, r);
        return l;
    }

    static QStringList numbers(int n)
    {
        QStringList l;
        for (int i = 1; i <= n; ++i)
            l << QString::number(i);
        return l;
    }

    // Every row still shows the record whose index it carries in column 6.
    void expectWholeRows() const
    {
        for (int r = 1; r < grid().RowCount(); ++r) {
            const QString index = cell(6, r);
            EXPECT_EQ(cell(1, r), "t" + index) << "row " << r;
            const std::string line(form->Records[index.toUInt()]);
            EXPECT_EQ(cell(2, r), FromCp1251(ExtractFields(line, 2, 1, '^'))) << "row " << r;
        }
    }

    void paint() const
    {
        viewport()->repaint();
        QCoreApplication::processEvents();
    }

    QImage picture() const { return viewport()->grab().toImage(); }

    struct Arrow {
        bool shown = false;
        QRect box;
        bool up = false;
    };
    // The arrow as painted in the header cell of a column, right of its caption.
    Arrow arrowIn(int col) const
    {
        const QImage img = picture();
        const QRect cellRect = grid().CellRect(col, 0);
        const QFontMetrics fm(viewport()->font());
        const int from = cellRect.left() + 2 + fm.horizontalAdvance(cell(col, 0)) + 1;
        const QRgb ink = grid().palette().color(QPalette::ButtonText).rgb();
        Arrow a;
        for (int y = cellRect.top() + 1; y < cellRect.bottom(); ++y)
            for (int x = from; x < cellRect.right(); ++x)
                if (img.pixel(x, y) == ink)
                    a.box = a.box.united(QRect(x, y, 1, 1));
        a.shown = !a.box.isNull();
        if (a.shown) {
            auto width = [&](int y) {
                int n = 0;
                for (int x = a.box.left(); x <= a.box.right(); ++x)
                    n += img.pixel(x, y) == ink;
                return n;
            };
            a.up = width(a.box.top()) < width(a.box.bottom());
        }
        return a;
    }

    // The highest row of the caption's dark pixels.
    int captionTop(int col) const
    {
        const QImage img = picture();
        const QRect r = grid().CellRect(col, 0);
        const QFontMetrics fm(viewport()->font());
        for (int y = r.top() + 1; y < r.bottom(); ++y)
            for (int x = r.left() + 2; x < r.left() + 2 + fm.horizontalAdvance(cell(col, 0)); ++x)
                if (qGray(img.pixel(x, y)) < 100)
                    return y;
        return -1;
    }

    // Whether anything but the background shows in a part of the picture.
    static bool inkIn(const QImage& img, const QRect& r, QRgb background)
    {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (img.pixel(x, y) != background)
                    return true;
        return false;
    }
};

TEST_F(SortTest, ANumericColumnSortsByValueUnlessOneTextIsNoNumber)
{
    struct Case {
        std::vector<const char*> links;
        QStringList ascending;
    };
    const Case cases[] = {
        {{"100", "9", "10"}, {"9", "10", "100"}},
        {{"100", "9а", "10", "9"}, {"10", "100", "9", "9а"}},
        {{"100", "", "10", "9"}, {"", "10", "100", "9"}},
        {{"5.03.2024", "14:30", "1.01.1990"}, {"14:30", "1.01.1990", "5.03.2024"}}, // dates and times
    };
    for (const Case& c : cases) {
        startWith(c.links);
        clickCell(2, 2); // another row current first
        clickHeader(2);
        EXPECT_EQ(column(2), c.ascending);
        EXPECT_EQ(column(0), numbers(int(c.links.size())));
        EXPECT_EQ(grid().Row(), 1);
        expectWholeRows();
    }
}

TEST_F(SortTest, EqualTextsKeepTheirOrderInBothDirections)
{
    startWith({"абв", "б", "АБВ", "а"});
    clickHeader(2);
    EXPECT_EQ(column(1), (QStringList{"t3", "t0", "t2", "t1"}));
    clickHeader(2, Qt::RightButton);
    EXPECT_EQ(column(1), (QStringList{"t1", "t0", "t2", "t3"}));
    EXPECT_EQ(column(0), numbers(4));
    expectWholeRows();
}

TEST_F(SortTest, NumberColumnAscendingKeepsTheOrderDescendingReversesIt)
{
    startWith({"b", "c", "a"});
    clickHeader(2);
    const QStringList sorted{"t2", "t0", "t1"};
    ASSERT_EQ(column(1), sorted);
    clickHeader(0);
    EXPECT_EQ(column(1), sorted);
    clickHeader(0, Qt::RightButton);
    EXPECT_EQ(column(1), (QStringList{"t1", "t0", "t2"}));
    EXPECT_EQ(column(0), numbers(3));
    expectWholeRows();
}

TEST_F(SortTest, OneRecordIsNotSorted)
{
    startWith({"x"});
    grid().SetRowHeight(1, 40);
    clickHeader(2, Qt::RightButton);
    EXPECT_EQ(grid().RowHeights(1), 40); // the sort did not end: heights not reset
    EXPECT_EQ(grid().SortColumn(), 0);
    EXPECT_EQ(grid().Direction(), SortDirection::Ascending);
}

TEST_F(SortTest, BlankRowsOfAnEmptyRegisterAreNumbered)
{
    startWith({});
    ASSERT_EQ(grid().RowCount(), 25);
    clickHeader(2);
    EXPECT_EQ(column(0), numbers(24));
    for (int c = 1; c < 7; ++c)
        EXPECT_EQ(column(c).join(""), "") << "column " << c;
}

TEST_F(SortTest, RightButtonOverAHeaderOpensTheMenuThenSortsDescending)
{
    startWith({"b", "c", "a"});
    clickCell(2, 3);
    clickHeader(2, Qt::RightButton);
    EXPECT_EQ(Dialogs::lastMenuPos(), cellCenter(2, 0) + form->frameGeometry().topLeft() + QPoint(40, 60));
    EXPECT_EQ(column(2), (QStringList{"c", "b", "a"}));
    EXPECT_EQ(grid().Row(), 1);
}

// The command chosen from a header's menu runs after the sort that the same
// right-click makes, on the row that is current then: row 1.
TEST_F(SortTest, ACommandFromAHeadersMenuActsOnRowOneAfterTheSort)
{
    for (int item : {0, 2}) { // "Подробности", "Изтрий"
        SCOPED_TRACE(item);
        startWith({"b", "c", "a"});
        clickCell(2, 3); // "a" current
        if (item == 2)
            Dialogs::queueAnswer(Dialogs::Answer::Yes);
        Dialogs::queueMenuChoice(item);
        QTest::mouseClick(viewport(), Qt::RightButton, {}, cellCenter(2, 0));
        QCoreApplication::processEvents();
        if (item == 0) {
            EXPECT_EQ(column(2), (QStringList{"c", "b", "a"}));
            EXPECT_TRUE(form->Pdetails->isVisible());
            EXPECT_EQ(form->LElink->text(), "c");
        } else {
            // The list is filled again from the register after the deletion.
            EXPECT_EQ(form->Records.size(), 2u);
            EXPECT_EQ(column(2), (QStringList{"b", "a"}));
        }
        form.reset();
    }
}

// Right after a dialog, or with no window manager, the window may not be
// active yet when the header is clicked; the click sorts all the same.
TEST_F(SortTest, AHeaderClickSortsWhileTheWindowIsNotActive)
{
    startWith({"b", "c", "a"});
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(form->isActiveWindow());
    clickHeader(2);
    EXPECT_EQ(column(2), (QStringList{"a", "b", "c"}));
}

TEST_F(SortTest, DoubleClickOnAHeaderSortsThenOpensTheFirstRow)
{
    startWith({"b", "c", "a"});
    clickHeader(2, Qt::RightButton); // descending first: c, b, a
    // Press, release, the double-click press and release, as the window system sends them.
    const QPoint at = cellCenter(2, 0);
    QTest::mousePress(viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport(), &dbl);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(column(2), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(grid().Row(), 1);
    // The record now in row 1 is open, and the focus left the list, so the
    // second release did not sort again.
    EXPECT_TRUE(form->Pdetails->isVisible());
    EXPECT_EQ(form->LElink->text(), "a");
    EXPECT_EQ(form->RecIndex, 2);
    EXPECT_FALSE(grid().hasFocus());
}

TEST_F(SortTest, OnlyAPlainReleaseOverAHeaderColumnSorts)
{
    startWith({"b", "c", "a"});
    const QStringList unsorted{"b", "c", "a"};
    const QStringList sorted{"a", "b", "c"};
    QWidget* vp = viewport();
    const QPoint header = cellCenter(2, 0);
    // Events sent as they are, with the buttons still held at each.
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), vp->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &e);
    };
    auto press = [&](QPoint at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); };
    auto move = [&](QPoint to) { send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton); };
    auto release = [&](QPoint at, Qt::MouseButtons held) {
        send(QEvent::MouseButtonRelease, at, Qt::LeftButton, held);
    };
    struct Case {
        const char* what;
        std::function<void()> act;
        bool sorts;
    };
    const Case cases[] = {
        {"plain click", [&] { QTest::mouseClick(vp, Qt::LeftButton, {}, header); }, true},
        {"middle button", [&] { QTest::mouseClick(vp, Qt::MiddleButton, {}, header); }, true},
        {"Shift", [&] { QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, header); }, false},
        {"Ctrl", [&] { QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, header); }, false},
        {"Alt", [&] { QTest::mouseClick(vp, Qt::LeftButton, Qt::AltModifier, header); }, false},
        {"another button held",
         [&] {
             press(header);
             release(header, Qt::MiddleButton);
         },
         false},
        {"drag from a data cell",
         [&] {
             press(cellCenter(2, 2));
             move(header);
             release(header, Qt::NoButton);
         },
         false},
        {"drag of a row border",
         [&] {
             const QPoint border(5, grid().CellRect(0, 1).bottom() + 1);
             press(border);
             move(border + QPoint(0, 20));
             EXPECT_GT(grid().RowHeights(1), 30); // the border follows
             move(header);
             release(header, Qt::NoButton);
         },
         false},
        {"list without the focus",
         [&] {
             form->Bsave->setFocus();
             release(header, Qt::NoButton);
         },
         false},
        {"right of the last column",
         [&] {
             grid().SetColWidth(5, 20);
             const QRect last = grid().CellRect(5, 0);
             QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(last.right() + 10, last.center().y()));
         },
         false},
    };
    for (const Case& c : cases) {
        form->LoadSortGrid1();
        ASSERT_EQ(column(2), unsorted);
        c.act();
        EXPECT_EQ(column(2), c.sorts ? sorted : unsorted) << c.what;
    }
}

TEST_F(SortTest, ThePointerIsBusyWhileSorting)
{
    startWith({"b", "a"});
    std::optional<Qt::CursorShape> during;
    auto endSort = grid().OnEndSort;
    grid().OnEndSort = [&](int col) {
        if (QApplication::overrideCursor())
            during = QApplication::overrideCursor()->shape();
        endSort(col);
    };
    clickHeader(2);
    EXPECT_EQ(during, Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(column(0), numbers(2));
}

TEST_F(SortTest, TheArrowShowsTheSortColumnAndTheStoredDirection)
{
    startWith({"b", "c", "a"});
    auto expectArrow = [&](int col, bool up, const char* when) {
        for (int c = 0; c < 6; ++c) {
            const Arrow a = arrowIn(c);
            EXPECT_EQ(a.shown, c == col) << when << ", column " << c;
            if (c == col && a.shown) {
                EXPECT_EQ(a.up, up) << when;
                EXPECT_EQ(a.box.size(), QSize(8, 7)) << when;
                const QFontMetrics fm(viewport()->font());
                EXPECT_EQ(a.box.left(), grid().CellRect(c, 0).left() + 2 + fm.horizontalAdvance(cell(c, 0)) + 2)
                    << when;
#ifndef Q_OS_WIN // Qt's offscreen screen on Windows draws the caption's letters as boxes
                EXPECT_NEAR(a.box.top(), captionTop(c), 1) << when;
#endif
            }
        }
    };
    expectArrow(0, true, "at start");
    clickHeader(2, Qt::RightButton);
    expectArrow(2, false, "after a descending sort");

    // A fill from the register moves the arrow home and keeps the direction.
    form->LoadSortGrid1();
    expectArrow(0, false, "after a fill");

    // A search result: the rows are emptied and refilled, the arrow comes home pointing up.
    clickHeader(2, Qt::RightButton);
    grid().ClearRows(1);
    grid().SetRecordRow(1, 0);
    grid().SetSortColumn(0);
    expectArrow(0, true, "after a search");
    form->LoadSortGrid1();

    clickHeader(2);
    expectArrow(2, true, "after an ascending sort");
    clickHeader(2, Qt::RightButton);
    clickHeader(2); // no toggling: a left click always sorts ascending
    expectArrow(2, true, "after a left click on a descending sort");
    EXPECT_EQ(column(2), (QStringList{"a", "b", "c"}));
}

TEST_F(SortTest, LongTextsWrapAndGrowTheirRowUntilASortResetsIt)
{
    startWith({"a", LongText, "c"});
    paint();
    const QFontMetrics fm(viewport()->font());
    EXPECT_GE(grid().RowHeights(2), 2 * fm.height() + 4);
    EXPECT_EQ(grid().RowHeights(1), 18);
    EXPECT_EQ(grid().RowHeights(3), 18);

    // The wrapped lines show within the column, below the first line.
    const QRect r = grid().CellRect(2, 2);
    const QRgb base = grid().palette().color(QPalette::Base).rgb();
    const QImage img = picture();
    EXPECT_TRUE(inkIn(img, QRect(r.left() + 2, r.top() + 2 + fm.height(), r.width() - 4, fm.height()), base));
    EXPECT_FALSE(inkIn(img, QRect(r.right() - 1, r.top() + 1, 2, r.height() - 2), base)); // nothing crosses the edge

    // A sort puts every row back to 18; painting grows it again.
    clickHeader(1);
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(grid().RowHeights(row), 18) << row;
    paint();
    EXPECT_GE(grid().RowHeights(2), 2 * fm.height() + 4);

    // Painting never makes a row lower.
    grid().SetRowHeight(1, 60);
    paint();
    EXPECT_EQ(grid().RowHeights(1), 60);
}

TEST_F(SortTest, OnlyRowsInViewAreMeasuredAndTheRepaintComesToRest)
{
    std::vector<const char*> links(200, LongText);
    startWith(links);
    PaintCounter counter;
    viewport()->installEventFilter(&counter);
    paint();
    QTest::qWait(50);
    EXPECT_GT(grid().RowHeights(1), 18);
    EXPECT_EQ(grid().RowHeights(200), 18); // not painted yet

    counter.paints = 0;
    grid().setFocus();
    QTest::keyClick(viewport(), Qt::Key_End);
    QTest::qWait(100);
    EXPECT_GT(grid().RowHeights(200), 18);
    EXPECT_EQ(grid().Row(), 200);
    const int paints = counter.paints;
    EXPECT_GE(paints, 1);
    QTest::qWait(200);
    EXPECT_EQ(counter.paints, paints) << "the list keeps repainting";
    viewport()->removeEventFilter(&counter);
}

TEST_F(SortTest, TheCurrentRowIsHighlightedAlsoWithoutTheFocus)
{
    startWith({"a", "b", "c"});
    clickCell(2, 2);
    form->Bsave->setFocus();
    ASSERT_FALSE(grid().hasFocus());
    const QImage img = picture();
    const QPalette& pal = grid().palette();
    for (int c = 1; c <= 5; ++c) {
        const QRect r = grid().CellRect(c, 2);
        EXPECT_EQ(img.pixel(r.right() - 1, r.bottom() - 1), pal.color(QPalette::Active, QPalette::Highlight).rgb())
            << "column " << c;
        const QRect other = grid().CellRect(c, 1);
        EXPECT_EQ(img.pixel(other.right() - 1, other.bottom() - 1), pal.color(QPalette::Base).rgb());
    }
    const QRect number = grid().CellRect(0, 2);
    EXPECT_EQ(img.pixel(number.center()), pal.color(QPalette::Button).rgb());
}

// The keys at both ends of a list longer than the window: rows are 18 pixels
// and a one-pixel line, below a header of the same height.
TEST_F(SortTest, KeysAtTheEndsOfAListThatScrolls)
{
    startWith(std::vector<const char*>(100, "x"));
    grid().setFocus();
    const int page = (viewport()->height() - 19) / 19; // rows fully in view
    ASSERT_GT(page, 3);
    auto key = [&](Qt::Key k) {
        QTest::keyClick(viewport(), k);
        paint();
    };
    auto inView = [&](int row) { return row >= grid().TopRow() && row < grid().TopRow() + page; };

    key(Qt::Key_End);
    EXPECT_EQ(grid().Row(), 100);
    EXPECT_EQ(grid().TopRow(), 100 - page + 1); // the last row at the bottom
    key(Qt::Key_Down);
    EXPECT_EQ(grid().Row(), 100); // stays on the last row
    key(Qt::Key_PageDown);
    EXPECT_EQ(grid().Row(), 100);
    key(Qt::Key_PageUp);
    EXPECT_EQ(grid().Row(), 100 - page);
    EXPECT_TRUE(inView(grid().Row()));

    key(Qt::Key_Home);
    EXPECT_EQ(grid().Row(), 1);
    EXPECT_EQ(grid().TopRow(), 1);
    key(Qt::Key_Up);
    key(Qt::Key_PageUp);
    EXPECT_EQ(grid().Row(), 1); // stays on the first row
    EXPECT_EQ(grid().TopRow(), 1);
    key(Qt::Key_PageDown);
    EXPECT_EQ(grid().Row(), 1 + page);
    EXPECT_TRUE(inView(grid().Row()));
    key(Qt::Key_PageDown);
    EXPECT_EQ(grid().Row(), 1 + 2 * page);
    EXPECT_TRUE(inView(grid().Row()));
}
