// The pick-lists panel: both pick lists as plain text, one item per line,
// stored together into the lists and their files.
#include "Unit1/Unit1.h"

#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "register/record/Cp1251.h"
#include "register/record/TextRules.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <optional>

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
    // Lines separated by CR LF, a final CR LF only where the memo has one.
    // None once the items were merged with changes made to the file: they
    // are then written as every pick list is.
    std::optional<std::string> file;
};

MemoContent memoContent(const QString& text)
{
    const std::string bytes = ToCp1251(text);
    MemoContent c;
    std::string& file = c.file.emplace();
    file.reserve(bytes.size() + bytes.size() / 8);
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        const bool broken = end != std::string::npos;
        if (!broken)
            end = bytes.size();
        const std::string_view line(bytes.data() + start, end - start);
        c.items << FromCp1251(line);
        file += line;
        if (broken)
            file += "\r\n";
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
    // Text the files cannot hold would come back as "?": say so, with the
    // line, and change nothing.
    const QString typeText = MemoText(Mtype);
    const QString nameText = MemoText(Mcol2);
    for (const auto& [text, list] : {std::pair{&typeText, Label6}, std::pair{&nameText, Label7}}) {
        const QStringList lines = text->split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString bad = FirstNonCp1251(lines[i]);
            if (bad.isEmpty())
                continue;
            Dialogs::showError(this, QStringLiteral("Списъкът „%1“ съдържа на ред %2 знака %3, който не може да бъде "
                                                    "записан във файла.")
                                         .arg(list->text(), QString::number(i + 1), CharacterForMessage(bad)));
            return;
        }
    }
    MemoContent types = memoContent(typeText);
    MemoContent names = memoContent(nameText);
    // Stored under the save turn, merged with what another program wrote to
    // the files meanwhile. A failed write, a file that may not be replaced,
    // another copy saving or a "no" keep the panel open.
    const RegisterSession::Result r =
        Session.storePickLists({std::move(types.items), std::move(types.file)}, {std::move(names.items), std::move(names.file)});
    if (r.outcome == RegisterSession::Outcome::PartlyWritten)
        Dialogs::showError(this, r.message);
    if (r.outcome == RegisterSession::Outcome::Done)
        BpSetCanClick();
}

void TForm1::BpSetCanClick() { Pset->SendToBackAndHide(); }
