#include "Unit1/MergeConflictDialog.h"

#include "platform/Dialogs.h"
#include "register/Cp1251.h"
#include "register/Record.h"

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
#include <deque>

namespace {
std::deque<ConflictAnswer> queued;

// The record's row as the list shows it: type, link, its hops one a line, office / unit.
QStringList rowTexts(std::string_view line)
{
    const RecordValues v = ReadRecordLine(line);
    QStringList hops;
    for (int n = 1;; ++n) {
        const std::string hop = HopText(v.path, n);
        if (hop.empty())
            break;
        hops << FromCp1251(hop);
    }
    QString place = FromCp1251(v.office);
    if (!v.unit.empty())
        place += (place.isEmpty() ? QString() : QStringLiteral(" / ")) + FromCp1251(v.unit);
    return {FromCp1251(v.type), FromCp1251(v.link), hops.join(QLatin1Char('\n')), place};
}

QWidget* side(const QString& caption, const LineViews& lines)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(caption));
    auto* table = new QTableWidget(0, 4);
    table->setHorizontalHeaderLabels({QStringLiteral("Вид на връзка"), QStringLiteral("Връзка"),
                                      QStringLiteral("Реглета/Кабел-Чифт"), QStringLiteral("Служба / Поделение")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setWordWrap(true);
    if (lines.empty()) {
        // The other program (or we) deleted the record.
        table->setRowCount(1);
        auto* item = new QTableWidgetItem(QStringLiteral("(изтрит)"));
        table->setItem(0, 0, item);
        table->setSpan(0, 0, 1, 4);
    }
    for (std::string_view line : lines) {
        const int r = table->rowCount();
        table->insertRow(r);
        const QStringList texts = rowTexts(line);
        for (int c = 0; c < texts.size(); ++c)
            table->setItem(r, c, new QTableWidgetItem(texts[c]));
    }
    const int widths[4] = {100, 90, 130, 130};
    for (int c = 0; c < 4; ++c)
        table->setColumnWidth(c, std::max(widths[c], table->horizontalHeader()->sectionSizeHint(c)));
    table->horizontalHeader()->setStretchLastSection(true);
    table->resizeRowsToContents();
    int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int r = 0; r < table->rowCount(); ++r)
        height += table->rowHeight(r);
    table->setFixedHeight(height);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setMinimumWidth(480);
    layout->addWidget(table);
    layout->addStretch();
    return box;
}
} // namespace

QString MergeConflictDialog::title() { return QStringLiteral("Промени от друга програма"); }

MergeConflictDialog::MergeConflictDialog(const std::vector<MergeConflict>& conflicts, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title());
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Докато регистърът беше отворен тук, друга програма е променила същите "
                                            "записи. Изберете за всеки кой вариант да остане."));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    const int count = static_cast<int>(conflicts.size());
    for (int k = 0; k < count; ++k) {
        const MergeConflict& c = conflicts[static_cast<size_t>(k)];
        auto* box = new QGroupBox(QStringLiteral("Разлика %1 от %2, ред %3").arg(k + 1).arg(count).arg(c.oursPos + 1));
        auto* boxLayout = new QVBoxLayout(box);
        auto* sides = new QHBoxLayout;
        sides->addWidget(side(QStringLiteral("Тук:"), c.ours), 1, Qt::AlignTop);
        sides->addWidget(side(QStringLiteral("Във файла:"), c.theirs), 1, Qt::AlignTop);
        boxLayout->addLayout(sides);
        auto* buttons = new QHBoxLayout;
        auto* group = new QButtonGroup(box);
        const std::pair<const char*, MergeChoice> options[] = {
            {"Моят", MergeChoice::Mine}, {"От файла", MergeChoice::Theirs}, {"И двата", MergeChoice::KeepBoth}};
        for (const auto& [caption, choice] : options) {
            auto* b = new QRadioButton(QString::fromUtf8(caption));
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
    scroll->setMinimumSize(list->sizeHint().width() + 24, std::min(list->sizeHint().height() + 4, 460));
    layout->addWidget(scroll);

    auto* box = new QDialogButtonBox;
    QPushButton* merge = box->addButton(QStringLiteral("Обедини и запази"), QDialogButtonBox::AcceptRole);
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
}

std::vector<MergeChoice> MergeConflictDialog::choices() const
{
    std::vector<MergeChoice> out;
    for (const QButtonGroup* g : groups_)
        out.push_back(static_cast<MergeChoice>(g->checkedId()));
    return out;
}

ConflictAnswer MergeConflictDialog::ask(QWidget* parent, const std::vector<MergeConflict>& conflicts)
{
    if (Dialogs::recordShown(title() + QStringLiteral(": %1").arg(conflicts.size()), !queued.empty()))
        return {};
    if (!queued.empty()) {
        const ConflictAnswer a = queued.front();
        queued.pop_front();
        return a;
    }
    MergeConflictDialog dialog(conflicts, parent);
    dialog.exec();
    return dialog.answer();
}

void MergeConflictDialog::queueAnswer(const ConflictAnswer& a) { queued.push_back(a); }
