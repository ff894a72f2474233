// The pick-lists panel: both pick lists as plain text, one item per line,
// stored together into the lists and their files.
#include "Unit1/Unit1.h"

#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "register/Cp1251.h"
#include "register/Files.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace {
// Every item is followed by a line break, so n items give n lines.
QString memoText(const QStringList& items)
{
    QString text;
    for (const QString& item : items) {
        text += item;
        text += QLatin1Char('\n');
    }
    return text;
}

// A memo's text as the items and the file bytes it stands for. The memo keeps
// its line breaks as LF whatever was typed or pasted; a blank line is an empty
// item, and the empty rest after a final break is none.
struct MemoContent {
    QStringList items;
    std::string file; // lines separated by CR LF, a final CR LF only where the memo has one
};

MemoContent memoContent(const QPlainTextEdit* memo)
{
    const std::string bytes = ToCp1251(memo->toPlainText());
    MemoContent c;
    c.file.reserve(bytes.size() + bytes.size() / 8);
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        const bool broken = end != std::string::npos;
        if (!broken)
            end = bytes.size();
        const std::string_view line(bytes.data() + start, end - start);
        c.items << FromCp1251(line);
        c.file += line;
        if (broken)
            c.file += "\r\n";
        start = end + 1;
    }
    return c;
}
} // namespace

void TForm1::BsetClick()
{
    Mtype->clear();
    Mcol2->clear();
    Mtype->setPlainText(memoText(CBtype->Items()));
    Mcol2->setPlainText(memoText(CBcol2->Items()));
    Pset->show();
    Pset->raise();
}

void TForm1::BpSetOkClick()
{
    // Text the files cannot hold would come back as "?": say so and change nothing.
    for (const auto& [memo, list] : {std::pair{Mtype, Label6}, std::pair{Mcol2, Label7}}) {
        const QString bad = FirstNonCp1251(memo->toPlainText());
        if (!bad.isEmpty()) {
            Dialogs::showError(this, QStringLiteral("Списъкът „%1“ съдържа знака „%2“, който не може да бъде "
                                                    "записан във файла.")
                                         .arg(list->text(), bad));
            return;
        }
    }
    const MemoContent types = memoContent(Mtype);
    const MemoContent names = memoContent(Mcol2);
    // Replacing the items also empties what the two choosers show.
    CBtype->ClearItems();
    CBcol2->ClearItems();
    CBtype->SetItems(types.items);
    CBcol2->SetItems(names.items);
    // A failed write stops here, with the panel still open; a file that was
    // never read is left alone and the panel stays open too.
    QStringList leftAlone;
    const FolderFlushes flushes;
    for (const auto& [part, bytes] :
         {std::pair{RegisterDocument::TypesFile, &types.file}, std::pair{RegisterDocument::NamesFile, &names.file}}) {
        const QString why = Document.savePickListBytes(part, *bytes);
        if (!why.isEmpty())
            leftAlone << why;
    }
    if (!leftAlone.isEmpty()) {
        Dialogs::showError(this, leftAlone.join(QStringLiteral("\n\n")));
        return;
    }
    BpSetCanClick();
}

void TForm1::BpSetCanClick() { Pset->SendToBackAndHide(); }
