// A register several technicians keep at once, each in a copy of the program:
// what another copy changed in the files is merged into this one's register
// before anything is written, the list says when the register changed on
// disk, and the lock file next to the register says who else has it open.
#include "Unit1/Unit1.h"

#include "Unit1/MergeConflictDialog.h"
#include "Unit1/RegisterChangedBar.h"
#include "platform/Dialogs.h"
#include "platform/SortGrid.h"
#include "register/FileWatcher.h"
#include "register/RegisterLock.h"

#include <QLocale>

void TForm1::buildShared()
{
    ChangedBar = new RegisterChangedBar(SortGrid1);
    connect(ChangedBar, &RegisterChangedBar::mergeNowClicked, this, [this] { guarded([this] { MergeNowClick(); }); });
    Watcher = new FileWatcher(this);
    connect(Watcher, &FileWatcher::changedOutside, this, [this](const QString& path) {
        // Pick lists changed elsewhere are merged as lists when they are
        // written; only the register is worth telling at once.
        if (path == Document.path(RegisterDocument::RegisterFile))
            ChangedBar->showBar();
    });
}

void TForm1::watchFiles()
{
    QStringList now;
    for (int p = 0; p < RegisterDocument::PartCount; ++p) {
        const auto part = RegisterDocument::Part(p);
        const QString& path = Document.path(part);
        if (path.isEmpty())
            continue;
        now << path;
        // Our own reads and writes are what the watcher compares with, so
        // they are never taken for another program's.
        if (watched_.contains(path))
            Watcher->setKnown(path, Document.known(part));
        else
            Watcher->watch(path, Document.known(part));
    }
    for (const QString& old : watched_)
        if (!now.contains(old))
            Watcher->unwatch(old);
    watched_ = now;
}

void TForm1::lockRegister()
{
    Lock.reset(); // the lock of a register no longer open goes first
    Lock = std::make_unique<RegisterLock>(DataFile);
    const std::optional<LockHolder> holder = Lock->take();
    if (!holder)
        return;
    const QLocale bg(QLocale::Bulgarian, QLocale::Bulgaria);
    Dialogs::ask(this, Dialogs::Icon::Information, QStringLiteral("Информация"),
                 QStringLiteral("Базата данни \"%1\" е отворена и от %2 на компютър %3 от %4. Промените, записани "
                                "от двамата, ще бъдат обединени.")
                     .arg(DataFile, holder->user.isEmpty() ? QStringLiteral("друг потребител") : holder->user,
                          holder->computer.isEmpty() ? QStringLiteral("?") : holder->computer,
                          bg.toString(holder->since, QStringLiteral("d.MM.yyyy HH:mm"))),
                 {Dialogs::Answer::Ok}, Dialogs::Answer::Ok);
}

bool TForm1::MergeOutsideChanges()
{
    std::unique_ptr<OutsideChange> change;
    try {
        change = Document.checkOutside();
    } catch (const FileError& e) {
        Dialogs::showError(this, QStringLiteral("Базата данни е променена от друга програма, но файлът не може да "
                                                "бъде прочетен, затова промените не са обединени и нищо не е "
                                                "записано.\n\n%1")
                                     .arg(e.message()));
        return false;
    }
    if (!change)
        return true;

    const bool wasSaved = Dirty() == 0;
    if (change->theirsEmpty()) {
        // Far more likely a failed copy than a wish to delete every record.
        const Dialogs::Answer a = Dialogs::ask(
            this, Dialogs::Icon::Warning, QStringLiteral("Предупреждение"),
            QStringLiteral("Файлът \"%1\" на диска е празен, а в програмата има %2 записа. Вероятно копирането му "
                           "е било неуспешно. Да бъдат ли записите от програмата запазени в него?")
                .arg(Document.path(RegisterDocument::RegisterFile))
                .arg(Records.size()),
            {Dialogs::Answer::No, Dialogs::Answer::Yes}, Dialogs::Answer::No);
        if (a != Dialogs::Answer::Yes)
            return false;
        // Ours stand as they are; the empty file is what they replace.
        Document.mergedIn(*change);
        SetDirty(1);
        ChangedBar->hideBar();
        watchFiles();
        return true;
    }

    std::vector<MergeChoice> choices;
    if (!change->conflicts().empty()) {
        const ConflictAnswer a = MergeConflictDialog::ask(this, change->conflicts());
        if (a.kind == ConflictAnswer::SaveAs) {
            btn_saveasClick();
            return false;
        }
        if (a.kind != ConflictAnswer::Merge)
            return false;
        choices = a.choices;
    }

    RecordEdit edit = change->edit(choices);
    Document.mergedIn(*change);
    const int sortCol = SortGrid1->SortColumn();
    const SortDirection dir = SortGrid1->Direction();
    ChangeRecords(std::move(edit), QStringLiteral("обединяване с промените от файла"));
    if (sortCol != 0)
        SortGrid1->SortByColumn(sortCol, dir);
    // Memory unchanged since the last save, no conflict: it now holds
    // exactly the file.
    if (wasSaved && change->conflicts().empty())
        SetDirty(0);
    else
        SetDirty(1);
    ChangedBar->hideBar();
    watchFiles();
    return true;
}

void TForm1::MergeNowClick() { MergeOutsideChanges(); }
