// The details panel: one connection record field by field, opened from the
// list to change it or empty to add one; also the list's "Изтрий".
#include "Unit1/Unit1.h"

#include "platform/Controls.h"
#include "register/record/Cp1251.h"
#include "platform/Dialogs.h"
#include "platform/SortGrid.h"
#include "platform/StringGrid.h"
#include "register/store/RecordEdit.h"

#include "register/record/TextRules.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <optional>
#include <vector>

namespace {
constexpr int ExpandedHeight = 401;
constexpr int CollapsedHeight = 28;

QString saveCaption() { return QStringLiteral("Запази"); }
QString addCaption() { return QStringLiteral("Добави"); }

// The record of the list's current row; none for a row that carries no record.
std::optional<size_t> currentRecordIndex(const TSortGrid& grid)
{
    const uint32_t record = grid.RecordOf(grid.Row());
    if (record == GridCells::NoRecord)
        return std::nullopt;
    return record;
}

// Puts a field's text in its edit. A text longer than an edit holds (a
// pasted document) shows its beginning, read-only, and is stored as it was
// read; an edit that laid out all of it would stop the window for minutes.
void showField(QLineEdit* edit, std::string_view bytes)
{
    const size_t room = static_cast<size_t>(edit->maxLength());
    edit->setReadOnly(bytes.size() > room);
    edit->setText(FromCp1251(bytes.substr(0, room)));
    edit->setCursorPosition(0);
}

// The text to store for a field shown by showField.
std::string storedField(const QLineEdit* edit, const std::string& opened)
{
    return edit->isReadOnly() ? opened : ToCp1251(edit->text());
}

} // namespace

void TForm1::SortGrid1DblClick()
{
    const std::optional<size_t> index = currentRecordIndex(*SortGrid1);
    if (!index || *index >= Records.size())
        return;
    OpenRecord(*index);
}

void TForm1::OpenRecord(size_t index)
{
    RecIndex = static_cast<int>(index);
    const std::string line(Records[index]);

    detailsAdding_ = false;
    Bok->setText(saveCaption());
    PdetailsClear();
    openedLine_ = line;
    openedGone_ = false;

    const RecordValues v = ReadRecordLine(line);
    const QString type = FromCp1251(v.type);
    const int item = CBtype->IndexOfText(type);
    if (item >= 0) {
        CBtype->SetItemIndex(item); // shown in the item's letter case
    } else {
        CBtype->SetText(type);
        if (!type.isEmpty())
            CBtype->AddItem(type);
    }
    showField(LElink, v.link);
    StrToSGpath(v.path);
    Mnotes->setPlainText(NotesForMemo(v.notes));
    showField(LEoffice, v.office);
    showField(LEunit, v.unit);

    Pdetails->show();
    SGpath->SetCol(3);
    CBtype->setFocus();
    Pdetails->raise();
}

void TForm1::N2Click()
{
    detailsAdding_ = true;
    Bok->setText(addCaption());
    PdetailsClear();
    openedLine_.clear();
    openedGone_ = false;
    Pdetails->show();
    Pdetails->raise();
    CBtype->setFocus();
    RecIndex = static_cast<int>(currentRecordIndex(*SortGrid1).value_or(0));
}

void TForm1::N3Click()
{
    const Dialogs::Answer a =
        Dialogs::ask(this, Dialogs::Icon::Question, QString::fromUtf8(Dialogs::DeleteQuestionTitle),
                     QStringLiteral("Наистина ли желаете да изтриете този запис?"),
                     {Dialogs::Answer::No, Dialogs::Answer::Yes}, Dialogs::Answer::No);
    if (a != Dialogs::Answer::Yes)
        return;
    const std::optional<size_t> index = currentRecordIndex(*SortGrid1);
    if (!index || *index >= Records.size())
        return;
    RecordEdit edit;
    edit.erase(*index, std::string(Records[*index]));
    ChangeRecords(std::move(edit));
}

namespace {
// The fields as typed, in the order they are checked; notes left as they
// were opened are not checked.
std::vector<StoredValue> detailsValues(const TForm1& f, const QString& notes)
{
    std::vector<StoredValue> values = {
        {QStringLiteral("Вид на връзката"), f.CBtype->Text(), reserved::Type},
        {QStringLiteral("Връзка"), f.LElink->text(), reserved::Link},
    };
    for (int r = 1; r < f.SGpath->RowCount() && !f.SGpath->Cells(1, r).isEmpty(); ++r) {
        values.push_back({QStringLiteral("Кабел/Реглета, ред %1").arg(r), f.SGpath->Cells(2, r), reserved::HopName});
        values.push_back({QStringLiteral("Чифт, ред %1").arg(r), f.SGpath->Cells(3, r), reserved::HopPair});
    }
    values.push_back({QStringLiteral("Служба"), f.LEoffice->text(), reserved::Office});
    values.push_back({QStringLiteral("Поделение"), f.LEunit->text(), reserved::Unit});
    values.push_back({QStringLiteral("Бележки"), notes, reserved::Notes, false});
    return values;
}
} // namespace

void TForm1::BokClick()
{
    // A box of the path editor still open gives its text back first.
    CBcol1->Leave();
    CBcol2->Leave();

    if (!detailsAdding_ && openedRecordGone()) {
        Dialogs::showError(this, QStringLiteral("Записът, отворен за промяна, вече не е в регистъра. "
                                                "Промените не са запазени."));
        return;
    }

    // Notes left as they were opened are stored as they were read, single
    // line-break bytes included; changed notes keep their breaks as CR LF.
    const RecordValues opened = ReadRecordLine(openedLine_);
    const QString memo = MemoText(Mnotes);
    const std::optional<QString> changedNotes =
        memo != NotesForMemo(opened.notes) ? std::optional<QString>(memo) : std::nullopt;
    if (const QString why = StoreRefusal(detailsValues(*this, changedNotes.value_or(QString()))); !why.isEmpty()) {
        Dialogs::showError(this, why);
        return;
    }

    // A path left as it was opened is stored as it was read, hops the editor
    // cannot show included.
    const bool pathChanged = detailsAdding_ || pathEdited();
    if (pathChanged && !confirmChangedPath())
        return;

    const RecordValues v = detailsRecord(opened, pathChanged, changedNotes);
    // A pair already in use is stored only when the operator says so; else
    // the panel stays as typed.
    if (!ConfirmPairsInUse(v.path))
        return;
    storeDetailsLine(BuildRecordLine(v));
    Bcan->click();
}

bool TForm1::openedRecordGone() const
{
    return openedGone_ || RecIndex < 0 || static_cast<size_t>(RecIndex) >= Records.size() ||
           Records[static_cast<size_t>(RecIndex)] != openedLine_;
}

bool TForm1::confirmChangedPath()
{
    // A changed path loses the hops the editor cannot show: asked first.
    if (pathDropsHidden() &&
        Dialogs::ask(this, Dialogs::Icon::Question, Dialogs::titleOf(Dialogs::Icon::Question),
                     QStringLiteral("Пътят съдържа участъци, които не могат да бъдат показани тук. Ако запишете "
                                    "промения път, те ще бъдат премахнати. Да бъде ли записан?"),
                     {Dialogs::Answer::No, Dialogs::Answer::Yes}, Dialogs::Answer::No) != Dialogs::Answer::Yes)
        return false;

    // A kind typed by hand that is none of the known ones makes an unknown hop.
    QStringList oddKinds;
    for (int r = 1; r <= HopRowCount && !SGpath->Cells(1, r).isEmpty(); ++r) {
        const std::string kind = ToCp1251(SGpath->Cells(1, r));
        if (HopKindLetter(kind) == UnknownKindLetter && kind != cp1251::Unknown)
            oddKinds << QStringLiteral("„%1“ (ред %2)").arg(SGpath->Cells(1, r)).arg(r);
    }
    return oddKinds.isEmpty() ||
           Dialogs::ask(this, Dialogs::Icon::Question, Dialogs::titleOf(Dialogs::Icon::Question),
                        QStringLiteral("Видът %1 не е „Реглета“ или „Кабел“: ще бъде записан като непознат. "
                                       "Да бъде ли записан пътят?")
                            .arg(oddKinds.join(QStringLiteral(", "))),
                        {Dialogs::Answer::No, Dialogs::Answer::Yes}, Dialogs::Answer::No) == Dialogs::Answer::Yes;
}

RecordValues TForm1::detailsRecord(const RecordValues& opened, bool pathChanged,
                                   const std::optional<QString>& changedNotes) const
{
    RecordValues v;
    v.type = ToCp1251(CBtype->Text());
    v.link = storedField(LElink, opened.link);
    v.path = pathChanged ? SGpathToStr() : opened.path;
    v.office = storedField(LEoffice, opened.office);
    v.unit = storedField(LEunit, opened.unit);
    if (changedNotes) {
        v.notes = NotesFromMemo(*changedNotes);
    } else {
        v.notes = opened.notes;
    }
    return v;
}

void TForm1::storeDetailsLine(const std::string& line)
{
    RecordEdit edit;
    if (detailsAdding_) {
        // An empty register still lists empty rows: the new record goes to its end.
        if (Records.size() < static_cast<size_t>(std::max(SortGrid1->Row(), 0)))
            edit.insert(Records.size(), line);
        else
            edit.insert(std::min(static_cast<size_t>(std::max(RecIndex, 0)), Records.size()), line);
    } else if (Records[static_cast<size_t>(RecIndex)] != line) {
        edit.replace(static_cast<size_t>(RecIndex), openedLine_, line);
    }
    // A record stored as it was changes nothing, so it leaves no step; the
    // list is refilled all the same.
    if (!edit.empty())
        ChangeRecords(std::move(edit));
    else
        RefreshList();
}

void TForm1::BcanClick() { Pdetails->SendToBackAndHide(); }

void TForm1::BminClick()
{
    detailsCollapsed_ = !detailsCollapsed_;
    Pdetails->resize(Pdetails->width(), detailsCollapsed_ ? CollapsedHeight : ExpandedHeight);
    Bmin->setIcon(
        style()->standardIcon(detailsCollapsed_ ? QStyle::SP_TitleBarNormalButton : QStyle::SP_TitleBarMinButton));
    CBtype->setFocus();
}

void TForm1::CBtypeExit()
{
    const QString text = CBtype->Text();
    if (text.isEmpty())
        return;
    // A type the pick-list file or the record line could not hold stays in
    // the field only (storing the record refuses it and says why).
    if (CBtype->IndexOfText(text) < 0 && FirstUnstorableChar(text, reserved::Type).isEmpty()) {
        CBtype->AddItem(text);
        CBtype->SetItemIndex(CBtype->count() - 1);
    }
    CBtype->SetDropDownCount(CBtype->count());
}

void TForm1::BCBtypeDelClick()
{
    const int item = CBtype->ItemIndex();
    CBtype->SetText(QString());
    if (item >= 0)
        CBtype->DeleteItem(item);
}

void TForm1::PdetailsClear()
{
    // A box of the path editor still open writes back into the old path
    // before the path is emptied.
    CBcol1->Leave();
    CBcol2->Leave();
    CBtype->SetText(QString());
    for (QLineEdit* edit : {LElink, LEoffice, LEunit}) {
        edit->clear();
        edit->setReadOnly(false);
    }
    Mnotes->clear();
    for (int r = 1; r < SGpath->RowCount(); ++r)
        for (int c = 0; c < SGpath->ColCount(); ++c)
            SGpath->SetCells(c, r, QString());
    pathTail_.clear();
    pathHidden_.clear();
    pathShown_.clear();
    pathOpened_.clear();
    hiddenHopsNote->hide();
}
