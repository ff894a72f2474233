// "Табло": a bar for every strip and cable, counted as the pair map counts
// them, sorted, following changes, opening the pair map, printable as a PDF.
#include "Fixture.h"

#include "../WithPreview.h"
#include "Unit1/FrameOverview.h"
#include "Unit1/PairPicture.h"
#include "register/store/RecordEdit.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <map>

namespace {
// Opens the overview board on a small register and checks its bars against counts made from the
// pair map's answer. SetUp() writes the data before start() and then clicks the overview button,
// so each test begins with the board open. shown() packs a bar into "label once+twice/total",
// which lets one list comparison cover order and counts together. The tests then reorder the bars,
// add and undo a record, open a pair map from a bar, and print through the preview.
class OverviewTest : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        // Strip 12: places 1, 3 (taken twice: "3" and "03"), 5 and a text
        // pair; cable К3: 2 and 4; strip А1: pair 1 taken twice.
        put("Kalvenor.dat", cp("т^1^r12~1|cК3~2|^|^^^\r\n"
                               "т^2^r12~3|^|^^^\r\n"
                               "т^3^r12~03|cк3~4|^|^^^\r\n"
                               "т^4^r12~5|rА1~1|^|^^^\r\n"
                               "т^5^r12~X|rА1~1|^|^^^\r\n"
                               "т^6^^|^^^\r\n"));
        start();
        form->overviewButton->click();
    }

    // The same counts made from the pair map's own answer, pairsOf().
    static FrameOverview::Bar fromPairMap(TForm1& f, char kind, const QString& name)
    {
        // Keyed by number because "3" and "03" are separate entries in pairsOf() but one place.
        // Their users are summed first, and only then is the place judged as taken once or twice.
        std::map<long, size_t> places;
        FrameOverview::Bar b;
        for (const PairOnStrip& p : f.PairsIndex().pairsOf(kind, ToCp1251(name), f.Records)) {
            if (p.number() > 0) {
                places[p.number()] += p.users.size();
                b.highest = uint32_t(std::max<long>(b.highest, p.number()));
            } else {
                // A pair without a number counts in texts and also in once or twice, but never in
                // highest or free.
                ++b.texts;
                (p.users.size() > 1 ? b.twice : b.once)++;
            }
        }
        for (const auto& [place, hops] : places)
            (hops > 1 ? b.twice : b.once)++;
        // Cannot go below zero: the keys are distinct positive numbers no greater than highest.
        // Strip 12 has places 1, 3 and 5, so 5 - 3 = 2 are free; with no numbered pair both sides
        // are zero.
        b.free = b.highest - uint32_t(places.size());
        return b;
    }

    QStringList shown() const
    {
        QStringList out;
        // For strip 12 this gives "3+1/6": places 1 and 5 and the text pair once, place 3 twice,
        // and a total that also takes in the two free places.
        for (const FrameOverview::Bar& b : form->overviewChart->Bars())
            out << QStringLiteral("%1 %2+%3/%4").arg(b.label).arg(b.once).arg(b.twice).arg(b.total());
        return out;
    }
};

TEST_F(OverviewTest, CountsAgreeWithThePairMap)
{
    ASSERT_TRUE(form->overviewPanel->isVisible());
    const std::vector<FrameOverview::Bar>& bars = form->overviewChart->Bars();
    ASSERT_EQ(bars.size(), 3u);
    for (const FrameOverview::Bar& b : bars) {
        // Looked up by the bar's own kind and name, so this proves the counts but not that the
        // right bars exist. The size check above and the list below do that.
        const FrameOverview::Bar expected = fromPairMap(*form, b.kind, b.name);
        EXPECT_EQ(b.once, expected.once) << b.label.toStdString();
        EXPECT_EQ(b.twice, expected.twice) << b.label.toStdString();
        EXPECT_EQ(b.free, expected.free) << b.label.toStdString();
        EXPECT_EQ(b.highest, expected.highest) << b.label.toStdString();
        EXPECT_EQ(b.texts, expected.texts) << b.label.toStdString();
    }
    // By name: strips (numbers first), then cables; the name as first written.
    EXPECT_EQ(shown(), QStringList({"рег. 12 3+1/6", "рег. А1 0+1/1", "каб. К3 2+0/4"}));
    // The 4 taken pairs include the one without a number. The free ones are places 2 and 4.
    EXPECT_EQ(form->overviewChart->TipOf(0),
              QStringLiteral("рег. 12\nзаети чифтове: 4, от тях повече от веднъж: 1\n"
                             "свободни до най-големия зает (5): 2\nбез номер: 1"));
    EXPECT_EQ(form->overviewStatus->text(),
              QStringLiteral("Реглети и кабели: 3; с чифт, зает повече от веднъж: 2. Щракнете лентата за чифтовете ѝ."));

    form->overviewOrder->setCurrentIndex(1); // by how full: 1/1, then 4/6, then 2/4
    EXPECT_EQ(shown(), QStringList({"рег. А1 0+1/1", "рег. 12 3+1/6", "каб. К3 2+0/4"}));
}

TEST_F(OverviewTest, FollowsEveryChangeAndItsUndo)
{
    RecordEdit edit;
    // Appends at the end. Pair 10 stretches К3 from 4 to 10 places with 3 taken, and the unknown
    // strip "Нова" gets a bar of 2 places, sorted after А1 but before the cables.
    edit.insert(form->Records.size(), cp("т^7^cК3~10|rНова~2|^|^^^"));
    form->ChangeRecords(std::move(edit));
    EXPECT_EQ(shown(), QStringList({"рег. 12 3+1/6", "рег. А1 0+1/1", "рег. Нова 1+0/2", "каб. К3 3+0/10"}));
    form->UndoClick();
    // The new bar has to vanish and К3 has to fall back to 4, so the highest place must be
    // recounted and not just kept as a maximum.
    EXPECT_EQ(shown(), QStringList({"рег. 12 3+1/6", "рег. А1 0+1/1", "каб. К3 2+0/4"}));
}

TEST_F(OverviewTest, ClickOnABarOpensItsPairMap)
{
    FrameOverview& chart = *form->overviewChart;
    // Bar 2 is К3 only in the by-name order the board opens with.
    QTest::mouseClick(&chart, Qt::LeftButton, Qt::NoModifier, chart.BarRect(2).center());
    EXPECT_TRUE(form->pairMapPanel->isVisible());
    EXPECT_EQ(form->pairNameBox->Text(), QStringLiteral("К3"));
    EXPECT_TRUE(form->pairStatus->text().startsWith(QStringLiteral("Кабел К3: заети 2")))
        << form->pairStatus->text().toStdString();
    // Over the board, covering it whole: nothing of the board (its edge, its
    // close button) shows beside the map.
    const QRect board = form->overviewPanel->geometry();
    EXPECT_TRUE(form->pairMapPanel->geometry().contains(board)) << "the board shows beside the map";
    // childAt() wants form coordinates, hence mapTo(). It returns the innermost visible widget at
    // the point, which may be a child of the map panel, so an ancestor is accepted below as well.
    QWidget* atBoardClose =
        form->childAt(form->overviewCloseButton->mapTo(form.get(), form->overviewCloseButton->rect().center()));
    ASSERT_TRUE(atBoardClose);
    EXPECT_TRUE(atBoardClose == form->pairMapPanel || form->pairMapPanel->isAncestorOf(atBoardClose))
        << "the board's close button shows through";
}

TEST_F(OverviewTest, PrintedThroughThePreviewAndSavedAsPdf)
{
    QImage page;
    int pages = 0;
    ASSERT_TRUE(WithPreview([&] { form->overviewPrintButton->click(); },
                            [&](TSortGridPreviewForm& f) {
                                // Image and page count are taken while the preview is open and
                                // checked after it has closed.
                                page = f.PageImage();
                                pages = f.Pages();
                                // Queued before the click, because saving asks for a file name.
                                Dialogs::queueFileName(path("tablo.pdf"));
                                f.Bpdf->click();
                            }));
    EXPECT_EQ(pages, 1);
    // The bars are on the page in their colours.
    bool twice = false, used = false;
    // Looks at every second pixel each way, which is enough for filled bars. The match is exact,
    // so blended edge pixels do not count.
    for (int y = 0; y < page.height(); y += 2)
        for (int x = 0; x < page.width(); x += 2) {
            const QRgb c = page.pixel(x, y);
            twice |= c == PairPicture::ColorOf(PairPicture::State::UsedTwice).rgb();
            used |= c == PairPicture::ColorOf(PairPicture::State::Used).rgb();
        }
    EXPECT_TRUE(twice && used);
    EXPECT_TRUE(get("tablo.pdf").starts_with("%PDF-"));
}
} // namespace
