/*
 * Puts each merge conflict before the user as a table of differing fields with three choices, and
 * returns one answer for the whole set. ask() builds the dialog, whose constructor makes one box
 * per conflict and keeps its button group in groups_, in the order of the conflicts. The merge
 * button turns those groups into a list of choices through choices() and stores it in answer_; the
 * save-as button stores an answer without choices. ask() reads answer_ only when the dialog was
 * accepted, so every other way out gives a default answer.
 */
#include "Unit1/MergeConflictDialog.h"

#include "platform/Dialogs.h"
#include "platform/ScreenFit.h"
#include "register/record/Cp1251.h"
#include "register/record/ListTexts.h"
#include "register/record/Record.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// The record's fields as the details panel shows them, one row each.
const QString FieldCaptions[] = {QStringLiteral("Вид на връзката"), QStringLiteral("Връзка"),
                                 QStringLiteral("Път на връзката по калвенора"), QStringLiteral("Служба"),
                                 QStringLiteral("Поделение"), QStringLiteral("Бележки")};
// Must match both the captions above and the number of texts RecordFieldTexts returns, in the same
// order: comparison() indexes both by the same row number without checking.
constexpr int FieldCount = 6;

// One line for each hop and each line of the notes.
QStringList fieldTexts(std::string_view line)
{
    return RecordFieldTexts(line, QStringLiteral("\n"), QStringLiteral("\n"));
}

// Both sides of a conflict field by field: our record(s) on the left, the
// file's on the right, and every field whose value differs marked.
QTableWidget* comparison(const MergeConflict& c)
{
    struct Column {
        QString caption;
        std::optional<QStringList> fields; // none: the record was deleted on that side
    };
    std::vector<Column> columns;
    // A side with several records gets a column for each, and an empty side still gets one, so
    // columns is never empty and columns.front() below is valid. With two records in ours and none
    // in theirs, the table has three columns, the last without fields.
    auto addSide = [&](const QString& caption, const LineViews& lines) {
        if (lines.empty())
            columns.push_back({caption, std::nullopt});
        for (std::string_view line : lines)
            columns.push_back({caption, fieldTexts(line)});
    };
    addSide(QStringLiteral("Моят"), c.ours);
    addSide(QStringLiteral("От файла"), c.theirs);

    auto* table = new QTableWidget(FieldCount, static_cast<int>(columns.size()));
    QStringList captions;
    for (const Column& col : columns)
        captions << col.caption;
    table->setHorizontalHeaderLabels(captions);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setWordWrap(true);
    const QColor differs(255, 236, 179);
    for (int f = 0; f < FieldCount; ++f) {
        // Every column is compared with the first one. A deleted record has no fields to compare,
        // so it makes same false in all six rows and the whole table is marked.
        bool same = true;
        for (const Column& col : columns)
            same = same && col.fields && columns.front().fields && (*col.fields)[f] == (*columns.front().fields)[f];
        auto* caption = new QTableWidgetItem(FieldCaptions[f]);
        table->setVerticalHeaderItem(f, caption);
        for (int k = 0; k < static_cast<int>(columns.size()); ++k) {
            const Column& col = columns[static_cast<size_t>(k)];
            // A deleted record says so in its first row only; its other cells stay blank.
            auto* item = new QTableWidgetItem(col.fields ? (*col.fields)[f]
                                                         : (f == 0 ? QStringLiteral("(изтрит)") : QString()));
            if (!same) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
                item->setBackground(differs);
            }
            table->setItem(f, k, item);
        }
        if (!same) {
            QFont bold = table->font();
            bold.setBold(true);
            caption->setFont(bold);
            caption->setToolTip(QStringLiteral("Разлика"));
        }
    }
    const int columnWidth = 240;
    for (int k = 0; k < table->columnCount(); ++k)
        table->setColumnWidth(k, columnWidth);
    table->horizontalHeader()->setStretchLastSection(true);
    // Wrapped text gets its height from the column width, so this has to follow the width
    // settings, and the height sum below needs the final row heights.
    table->resizeRowsToContents();
    int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int r = 0; r < table->rowCount(); ++r)
        height += table->rowHeight(r);
    // The table is as tall as its header, rows and frame together, because its own scroll bars are
    // off: scrolling is left to the area around all the conflicts.
    table->setFixedHeight(height);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for the row captions and every column at 240 pixels, so two columns need 480 plus the
    // captions and the frame.
    table->setMinimumWidth(table->verticalHeader()->sizeHint().width() + columnWidth * table->columnCount() +
                           2 * table->frameWidth());
    return table;
}
} // namespace

QString MergeConflictDialog::title() { return QStringLiteral("Промени от друга програма"); }

MergeConflictDialog::MergeConflictDialog(const std::vector<MergeConflict>& conflicts, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title());
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Докато регистърът беше отворен тук, друга програма е променила същите "
                                            "записи. Различните полета са с удебелен шрифт. Изберете за всеки "
                                            "запис кой вариант да остане."));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    const int count = static_cast<int>(conflicts.size());
    for (int k = 0; k < count; ++k) {
        const MergeConflict& c = conflicts[static_cast<size_t>(k)];
        // Both numbers are shown from 1: the first conflict, with oursPos 4, reads as difference
        // 1, row 5.
        auto* box = new QGroupBox(QStringLiteral("Разлика %1 от %2, ред %3").arg(k + 1).arg(count).arg(c.oursPos + 1));
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->addWidget(comparison(c));
        auto* buttons = new QHBoxLayout;
        // The box owns the group; groups_ only points to it, so it stays valid as long as the
        // dialog's widgets do.
        auto* group = new QButtonGroup(box);
        const std::pair<const char*, MergeChoice> options[] = {
            {"Моят", MergeChoice::Mine}, {"От файла", MergeChoice::Theirs}, {"И двата", MergeChoice::KeepBoth}};
        for (const auto& [caption, choice] : options) {
            auto* b = new QRadioButton(QString::fromUtf8(caption));
            // The button's id is the choice itself, which choices() casts back. checkedId() gives
            // -1 when nothing is checked, so one button has to be checked from the start.
            group->addButton(b, static_cast<int>(choice));
            buttons->addWidget(b);
        }
        // Keeping both loses nothing, so it is what an Enter gives.
        group->button(static_cast<int>(MergeChoice::KeepBoth))->setChecked(true);
        buttons->addStretch();
        boxLayout->addLayout(buttons);
        listLayout->addWidget(box);
        groups_.push_back(group);
    }
    listLayout->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    // The height follows the content up to 460: a list 300 high asks for 304, one 900 high for 460
    // and scrolls.
    scroll->setMinimumSize(list->sizeHint().width() + 24, std::min(list->sizeHint().height() + 4, 460));
    layout->addWidget(scroll);

    auto* box = new QDialogButtonBox;
    QPushButton* merge = box->addButton(QStringLiteral("Обедини и запази"), QDialogButtonBox::AcceptRole);
    // This role does not close a dialog by itself, so the click handler below calls accept().
    QPushButton* saveAs = box->addButton(QStringLiteral("Запази като..."), QDialogButtonBox::ActionRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Отказ"), QDialogButtonBox::RejectRole);
    merge->setDefault(true);
    connect(merge, &QPushButton::clicked, this, [this] {
        answer_ = {ConflictAnswer::Merge, choices()};
        accept();
    });
    connect(saveAs, &QPushButton::clicked, this, [this] {
        answer_ = {ConflictAnswer::SaveAs, {}};
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(box);
    // Comes last, since the size hint counts only what is already in the layout.
    FitOnScreen(this, sizeHint());
}

std::vector<MergeChoice> MergeConflictDialog::choices() const
{
    std::vector<MergeChoice> out;
    // Entry k belongs to conflicts[k], because the constructor adds the groups in that order.
    for (const QButtonGroup* g : groups_)
        out.push_back(static_cast<MergeChoice>(g->checkedId()));
    return out;
}

ConflictAnswer MergeConflictDialog::ask(QWidget* parent, const std::vector<MergeConflict>& conflicts)
{
    MergeConflictDialog dialog(conflicts, parent);
    // Closed without a button (Escape, the window's close box): cancelled.
    return Dialogs::exec(&dialog) ? dialog.answer() : ConflictAnswer{};
}

void MergeConflictDialog::queueAnswer(const ConflictAnswer& a)
{
    // The answer is captured by value, as the function runs later, when a dialog takes it. The
    // cast is unchecked, so answers must be queued in the order the dialogs will open. A Cancel
    // returns false, matching the refused result that ask() turns into a default answer.
    Dialogs::queueDialog([a](QDialog& dialog) {
        static_cast<MergeConflictDialog&>(dialog).answer_ = a;
        return a.kind != ConflictAnswer::Cancel;
    });
}
