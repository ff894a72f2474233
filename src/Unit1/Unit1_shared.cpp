// A register several technicians keep at once, each in a copy of the program:
// the session merges what another copy wrote before anything is written and
// makes saves take turns; here the window answers its questions with
// dialogs, and the bar above the list says when the register changed on disk.
#include "Unit1/Unit1.h"

#include "Unit1/MergeConflictDialog.h"
#include "Unit1/RegisterChangedBar.h"
#include "Unit1/ServerWaitWindow.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/PickList.h"
#include "platform/SortGrid.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>


namespace {
// Missing parts are filled so that the sentence still reads: no user gives "друг потребител" and
// no computer gives "?". The caller puts its own "от" in front, as in "се записва в момента от
// %2".
QString holderText(const LockHolder& holder)
{
    // The messages are Bulgarian whatever the system's language, so the time is formatted with a
    // fixed locale as well.
    const QLocale bg(QLocale::Bulgarian, QLocale::Bulgaria);
    return QStringLiteral("%1 на компютър %2 от %3")
        .arg(holder.user.isEmpty() ? QStringLiteral("друг потребител") : holder.user,
             holder.computer.isEmpty() ? QStringLiteral("?") : holder.computer,
             bg.toString(holder.since, QStringLiteral("d.MM.yyyy HH:mm")));
}

bool askYesNo(QWidget* parent, const QString& text)
{
    // Every answer other than Yes counts as a refusal, so a caller that gets false must leave
    // things as they are.
    return Dialogs::ask(parent, Dialogs::Icon::Warning, Dialogs::titleOf(Dialogs::Icon::Warning), text,
                        {Dialogs::Answer::No, Dialogs::Answer::Yes}, Dialogs::Answer::No) == Dialogs::Answer::Yes;
}

// A register's part named by a server's address rather than a file's path.
bool onServer(const QString& path) { return RegisterSession::isServerAddress(path); }

// A file found empty while the program holds what it held: far more likely a
// failed copy than a wish to delete it all.
QString emptyFileText(const QString& path, const QString& held, const QString& what)
{
    // Tested before the folder check, because a server's address is not a path QFileInfo could
    // look up. All three texts take the same arguments: %1 the path, %2 what the program holds, %3
    // the word for it.
    if (onServer(path))
        return QStringLiteral("Регистърът „%1“ на сървъра е празен, а %2. Да бъдат ли %3 от програмата записани в "
                              "него?")
            .arg(path, held, what);
    // A folder given the file's name reads as an empty file: said as it is.
    if (QFileInfo(path).isDir())
        return QStringLiteral("На мястото на файла „%1“ на диска има папка със същото име, а %2. Да бъдат ли %3 от "
                              "програмата запазени във файл с това име? Преди това преместете или преименувайте "
                              "папката.")
            .arg(path, held, what);
    return QStringLiteral("Файлът „%1“ на диска е празен, а %2. Вероятно копирането му е било неуспешно. Да "
                          "бъдат ли %3 от програмата запазени в него?")
        .arg(path, held, what);
}

// The session's questions, asked in the window's boxes.
class FormQuestions : public SessionQuestions {
public:
    // The form is not owned. It holds this object in questions_, so the pointer lasts as long as
    // the questions do.
    explicit FormQuestions(TForm1* form) : form_(form) {}

    bool keepOursOverEmptyFile(const QString& path, size_t records) override
    {
        return askYesNo(form_, emptyFileText(path, QStringLiteral("в програмата има %1 записа").arg(records),
                                             QStringLiteral("записите")));
    }
    bool mergeCutFile(const QString& path, size_t lost, size_t records) override
    {
        // Supplies only the opening sentence with %1; %2 and %3 come from the text joined below.
        // Each arg() call fills the lowest number left, so path, lost and records must stay in
        // this order: 3 and 120 read "3 от 120 записа".
        const QString where = onServer(path) ? QStringLiteral("Регистърът „%1“ на сървъра е съкратен или заменен "
                                                              "от друго копие на програмата.")
                                             : QStringLiteral("Файлът „%1“ на диска е съкратен или заменен от друга "
                                                              "програма.");
        return askYesNo(form_, (where + QStringLiteral(" Ако промените от него бъдат обединени, %2 от %3 записа в "
                                                       "програмата ще бъдат изтрити или променени. Да бъдат ли "
                                                       "обединени?"))
                                   .arg(path)
                                   .arg(lost)
                                   .arg(records));
    }
    ConflictAnswer settleConflicts(const std::vector<MergeConflict>& conflicts) override
    {
        return MergeConflictDialog::ask(form_, conflicts);
    }
    bool keepOursOverEmptyPickList(const QString& path, qsizetype items) override
    {
        return askYesNo(form_,
                        emptyFileText(path, QStringLiteral("в списъка в програмата има %1 елемента").arg(items),
                                      QStringLiteral("елементите")));
    }
    void saveLockBusy(const QString& path, const LockHolder& holder) override
    {
        // A failure text means that the lock file could not be made, which is a different matter
        // from another copy holding it. The text is put in as %3 between two sentences, so it has
        // to be a whole sentence with its own full stop.
        if (!holder.failure.isEmpty()) {
            Dialogs::showError(form_, QStringLiteral("Базата данни „%1“ не може да бъде записана в момента: "
                                                     "файлът „%2“, с който копията на програмата се редуват "
                                                     "при записване, не може да бъде създаден. %3 Нищо не е "
                                                     "записано; опитайте отново след малко.")
                                          .arg(path, holder.lockFile, holder.failure));
            return;
        }
        // A lock file that names nobody yet: a copy that is just starting its save.
        const QString who = holder.user.isEmpty() && holder.computer.isEmpty()
                                ? QStringLiteral("друго копие на програмата")
                                : holderText(holder);
        Dialogs::showError(form_, QStringLiteral("Базата данни „%1“ се записва в момента от %2. Нищо не е "
                                                 "записано; опитайте отново след малко.")
                                      .arg(path, who));
    }
    void openElsewhere(const QString& path, const std::vector<LockHolder>& holders) override
    {
        QStringList who;
        for (const LockHolder& h : holders)
            who << holderText(h);
        // The separator repeats the preposition, so holders A and B read "отворена и от A, и от
        // B". At least one holder is expected, or the sentence names nobody.
        QString text = QStringLiteral("Базата данни „%1“ е отворена и от %2. Промените, записани от всички, ще "
                                      "бъдат обединени.")
                           .arg(path, who.join(QStringLiteral(", и от ")));
        // One holder and this program make two, for whom "от двамата" is the right wording.
        if (holders.size() == 1)
            text.replace(QStringLiteral("от всички"), QStringLiteral("от двамата"));
        // Whether a copy on another computer is still running cannot be
        // told from here: the user may know better.
        for (const LockHolder& h : holders)
            if (!h.computer.isEmpty() && h.computer != CurrentComputer()) {
                text += QStringLiteral(" Ако програмата на друг компютър е била спряна, без да бъде затворена, "
                                       "записът за нея е останал и не пречи на работата.");
                // One such holder is enough; without leaving the loop the hint would be added
                // again for each further one.
                break;
            }
        Dialogs::ask(form_, Dialogs::Icon::Information, Dialogs::titleOf(Dialogs::Icon::Information), text,
                     {Dialogs::Answer::Ok}, Dialogs::Answer::Ok);
    }

    std::optional<QString> serverPassword(const QString& where, const QString& user, bool again) override
    {
        // Goes through the form, which first uses up the password handed over by the server dialog
        // and shows its own box after that.
        return form_->AskServerPassword(where, user, again);
    }

private:
    TForm1* form_;
};

// The pick lists are the items of the two choosers of the details panel.
class FormPickLists : public PickListItems {
public:
    FormPickLists(TComboBox* types, TComboBox* names) : types_(types), names_(names) {}
    QStringList items(RegisterStore::Part part) const override { return box(part)->Items(); }
    void setItems(const QStringList& types, const QStringList& names) override
    {
        // Replacing the items also empties what the two choosers show.
        types_->ClearItems();
        // Both choosers are emptied before either is filled, so neither shows an old text beside
        // new items.
        names_->ClearItems();
        types_->SetItems(types);
        names_->SetItems(names);
    }
    void setLines(RegisterStore::Part part, std::shared_ptr<PackedLines> lines) override
    {
        box(part)->List()->setLines(std::move(lines));
    }

private:
    TComboBox* box(RegisterStore::Part part) const
    {
        // Every part other than TypesFile ends up at the names chooser, so callers must pass only
        // the two pick-list parts.
        return part == RegisterStore::TypesFile ? types_ : names_;
    }
    TComboBox* types_;
    TComboBox* names_;
};
} // namespace

void TForm1::buildShared()
{
    // Both objects belong to the form while the session gets bare pointers, so they must not be
    // replaced or freed while the session may still use them. The two choosers and SortGrid1 have
    // to exist before this method runs.
    questions_ = std::make_unique<FormQuestions>(this);
    pickLists_ = std::make_unique<FormPickLists>(CBtype, CBcol2);
    Session.setQuestions(questions_.get());
    Session.setPickListItems(pickLists_.get());
    ChangedBar = new RegisterChangedBar(SortGrid1);
    connect(ChangedBar, &RegisterChangedBar::mergeNowClicked, this, [this] { guarded([this] { MergeNowClick(); }); });
    connect(&Session, &RegisterSession::changedOutside, ChangedBar, &RegisterChangedBar::showBar);
    connect(&Session, &RegisterSession::outsideMerged, ChangedBar, &RegisterChangedBar::hideBar);
    connect(&Session, &RegisterSession::registerOpened, this, &TForm1::registerOpened);
    // The timer is only prepared here. serverReachable starts it when the server is lost and stops
    // it when the server is back, with a try every 5000 ms between.
    serverRetry_ = new QTimer(this);
    serverRetry_->setObjectName(QStringLiteral("serverRetry"));
    serverRetry_->setInterval(5000);
    connect(serverRetry_, &QTimer::timeout, this, &TForm1::retryServer);
    connect(ChangedBar, &RegisterChangedBar::retryClicked, this, &TForm1::retryServer);
    connect(&Session, &RegisterSession::serverReachable, this, &TForm1::serverReachable);
    // Opening another register can end an offline state, so the bar and the timer are set again
    // from the session. This connection is made after the one to TForm1::registerOpened, so with
    // direct delivery it runs second.
    connect(&Session, &RegisterSession::registerOpened, this, [this] { serverReachable(!Session.serverOffline()); });
}

void TForm1::serverReachable(bool reachable)
{
    if (reachable) {
        serverRetry_->stop();
        ChangedBar->backOnline();
        showDocumentNotices(); // what became of a save that got no answer
    } else {
        ChangedBar->showOffline(Session.serverRegisterName());
        // Starting a timer that already runs begins its interval anew, so a repeated report of a
        // lost server puts the next try five seconds after that report.
        serverRetry_->start();
    }
}

ServerWaitWindow TForm1::waitForServer(QWidget* parent, const QString& text)
{
    // Returned as a temporary, it is built directly in the caller's variable, so the wait lasts as
    // long as that variable's scope. It gets serverWaiting_, the flag retryServer tests.
    return ServerWaitWindow(parent, Session, serverWaiting_, text);
}

bool TForm1::retryServer()
{
    // Never inside another wait for the server (a save's, whose window
    // lets the timer run).
    if (serverWaiting_)
        return !Session.serverOffline();
    // The callback below processes events, and a tick of serverRetry_ may be among them. Without
    // the flag that tick would start a second reconnection inside this one.
    serverWaiting_ = true;
    // The window keeps painting while the server is tried; what the user
    // types waits until it is done.
    Session.setServerWaiting([](int, int) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return true;
    });
    const bool back = Session.reconnectServer();
    // The callback and the flag are both taken back once the try is over; with the flag left set,
    // every later try would return at the test above.
    Session.setServerWaiting({});
    serverWaiting_ = false;
    return back;
}

// True means that the caller may go on: the user accepted the loss, or the changes are in a file.
// False means stay with the register.
bool TForm1::askToSaveOffline()
{
    // The captions follow the order of the answers: Yes is "Запази като...", Cancel is "Отказ" and
    // No is "Продължи без запис".
    const Dialogs::Answer a = Dialogs::ask(
        this, Dialogs::Icon::Warning, Dialogs::titleOf(Dialogs::Icon::Warning),
        QStringLiteral("Сървърът на регистъра „%1“ не може да бъде достигнат и промените не са записани на него. "
                       "Ако продължите без запис, те ще бъдат загубени. Запишете ги във файл с „Запази като...“.")
            .arg(Session.serverRegisterName()),
        {Dialogs::Answer::Yes, Dialogs::Answer::Cancel, Dialogs::Answer::No}, Dialogs::Answer::Cancel,
        {QStringLiteral("Запази като..."), QStringLiteral("Отказ"), QStringLiteral("Продължи без запис")});
    if (a == Dialogs::Answer::No)
        return true;
    if (a == Dialogs::Answer::Cancel)
        return false;
    const QString name = Dialogs::saveFileName(this, QStringLiteral("Съхраняване на база данни като ..."));
    // Leaving the file chooser without a name counts as a cancel, not as consent to lose the
    // changes.
    if (name.isEmpty())
        return false;
    bool written = false;
    guarded([&] {
        const RegisterSession::Result r = Session.saveAs(name);
        showDocumentNotices();
        if (r.outcome == RegisterSession::Outcome::PartlyWritten)
            Dialogs::showError(this, r.message);
        // Only a complete save counts. A partly written one shows its message and returns false,
        // and so does a saveAs that throws, as written then keeps its first value.
        written = r.outcome == RegisterSession::Outcome::Done;
    });
    return written;
}

bool TForm1::MergeOutsideChanges()
{
    // Needs no starting value: the catch returns, so the lines after it are reached only when
    // mergeOutside has set it.
    RegisterSession::Outcome outcome;
    try {
        outcome = Session.mergeOutside();
    } catch (const FileError& e) {
        Dialogs::showFileError(this, e);
        return false;
    }
    // Choosing to save elsewhere opens that dialog but still returns false, since the outside
    // changes were not merged into this register.
    if (outcome == RegisterSession::Outcome::SaveAsChosen)
        btn_saveasClick();
    return outcome == RegisterSession::Outcome::Done;
}

// The result can be dropped, because a file error has already been shown by then.
void TForm1::MergeNowClick() { MergeOutsideChanges(); }

void TForm1::BsaveClick()
{
    // Kept until the method returns, so the wait also spans the notices and any save-as that
    // follows.
    const ServerWaitWindow wait = waitForServer(this, QStringLiteral("Записване на регистъра на сървъра..."));
    const RegisterSession::Result r = Session.save();
    showDocumentNotices(); // a history that could not be written: the register is saved all the same
    if (r.outcome == RegisterSession::Outcome::SaveAsChosen)
        btn_saveasClick();
    else if (r.outcome == RegisterSession::Outcome::PartlyWritten)
        Dialogs::showError(this, r.message);
}

void TForm1::btn_saveasClick()
{
    const QString name = Dialogs::saveFileName(this, QStringLiteral("Съхраняване на база данни като ..."));
    if (name.isEmpty())
        return;
    // Called without guarded, unlike in askToSaveOffline, so an exception leaves this method and
    // is the caller's to handle.
    const RegisterSession::Result r = Session.saveAs(name);
    showDocumentNotices();
    if (r.outcome == RegisterSession::Outcome::PartlyWritten)
        Dialogs::showError(this, r.message);
}
