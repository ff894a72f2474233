// A register kept on a PostgreSQL server, opened from "Отвори" or by its
// address on the command line: the dialog that finds the registers the user
// may read, the password asked when the server wants one, and the title that
// names the register and its server. Everything else of the window works on
// the records in memory, as for a register file.
#include "Unit1/Unit1.h"

#include "Unit1/FormControls.h"
#include "Unit1/ServerWaitWindow.h"
#include "platform/Dialogs.h"


#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Stands in the title for a register that is not on a server. It is outside the KALVENOR_SERVER
// block because RegisterTitleName needs it in both builds.
const QString ExchangeName = QStringLiteral("Зарвелица");

#ifdef KALVENOR_SERVER
// What the dialog remembers of its last use; never a password.
const QString HostKey = QStringLiteral("server/host");
const QString PortKey = QStringLiteral("server/port");
const QString DatabaseKey = QStringLiteral("server/database");
const QString UserKey = QStringLiteral("server/user");
const QString RegisterKey = QStringLiteral("server/register");

// Percent-encoding leaves plain ASCII, so the Latin-1 conversion loses nothing. It also keeps a
// typed "&" or "?" from being read as part of the address: "a&b" becomes "a%26b".
QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// The connection address of the dialog's fields, as libpq takes it; a field
// left empty is libpq's own default (PGHOST, PGUSER, the service file...).
// The host goes as an option, where a socket's folder needs no brackets.
QString addressOf(const QString& host, const QString& port, const QString& database, const QString& user)
{
    QStringList options;
    if (!host.isEmpty())
        options << QStringLiteral("host=") + encoded(host);
    if (!port.isEmpty())
        options << QStringLiteral("port=") + encoded(port);
    if (!user.isEmpty())
        options << QStringLiteral("user=") + encoded(user);
    QString address = QStringLiteral("postgresql:///") + encoded(database);
    if (!options.isEmpty())
        address += QLatin1Char('?') + options.join(QLatin1Char('&'));
    return address;
}

// "Регистър на сървър...": where the server is, who connects, and the
// registers that user may read; "Отвори" takes the one chosen.
class ServerRegisterDialog : public QDialog {
public:
    explicit ServerRegisterDialog(TForm1& form) : QDialog(&form), form_(form)
    {
        setWindowTitle(QStringLiteral("Регистър на сървър"));
        const QSettings settings = FormControls::ProgramSettings();
        const auto field = [this, &settings](const char* name, const QString& key) {
            auto* e = new QLineEdit(settings.value(key).toString(), this);
            e->setObjectName(QString::fromLatin1(name));
            return e;
        };
        host_ = field("host", HostKey);
        // A placeholder is not the field's text: text() stays empty, so these hints do not get
        // into the address and the option is left out.
        host_->setPlaceholderText(QStringLiteral("този компютър"));
        port_ = field("port", PortKey);
        // The validator restricts what can be typed, but an empty field is still possible, and
        // connectClick reads the text as it stands. An empty port therefore means no port option.
        port_->setValidator(new QIntValidator(1, 65535, port_));
        port_->setPlaceholderText(QStringLiteral("5432"));
        port_->setMaximumWidth(80);
        database_ = field("database", DatabaseKey);
        database_->setPlaceholderText(QStringLiteral("kalvenor"));
        user_ = field("user", UserKey);
        user_->setPlaceholderText(QStringLiteral("потребителят на системата"));
        // Kept until connectClick has filled the list, when the row with this name is looked up
        // and made current.
        lastRegister_ = settings.value(RegisterKey).toString();

        auto* fields = new QFormLayout;
        fields->addRow(QStringLiteral("Сървър"), host_);
        fields->addRow(QStringLiteral("Порт"), port_);
        fields->addRow(QStringLiteral("База данни"), database_);
        fields->addRow(QStringLiteral("Потребител"), user_);

        connect_ = new QPushButton(QStringLiteral("Свържи"), this);
        connect_->setObjectName(QStringLiteral("connect"));
        connect_->setToolTip(QStringLiteral("Показва регистрите на сървъра, които потребителят може да чете"));
        auto* connectRow = new QHBoxLayout;
        connectRow->addStretch(1);
        connectRow->addWidget(connect_);

        registers_ = new QListWidget(this);
        registers_->setObjectName(QStringLiteral("registers"));
        registers_->setMinimumHeight(140);
        status_ = new QLabel(QStringLiteral("Натиснете „Свържи“, за да видите регистрите на сървъра."), this);
        status_->setWordWrap(true);

        auto* buttons = new QDialogButtonBox(this);
        open_ = buttons->addButton(QStringLiteral("Отвори"), QDialogButtonBox::AcceptRole);
        open_->setObjectName(QStringLiteral("open"));
        // There is nothing to open until a row is current; the currentItemChanged connection below
        // enables the button and forgetList disables it again.
        open_->setEnabled(false);
        buttons->addButton(QStringLiteral("Отказ"), QDialogButtonBox::RejectRole);

        auto* all = new QVBoxLayout(this);
        all->addLayout(fields);
        all->addLayout(connectRow);
        all->addWidget(new QLabel(QStringLiteral("Регистри, които можете да четете:"), this));
        all->addWidget(registers_, 1);
        all->addWidget(status_);
        all->addWidget(buttons);
        setMinimumWidth(380);

        connect(connect_, &QPushButton::clicked, this, &ServerRegisterDialog::connectClick);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(registers_, &QListWidget::currentItemChanged, this,
                [this] { open_->setEnabled(registers_->currentItem() != nullptr); });
        connect(registers_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
        // The fields name another server: its list is not this one's.
        for (QLineEdit* e : {host_, port_, database_, user_})
            connect(e, &QLineEdit::textEdited, this, [this] { forgetList(); });
    }
    // Covers a cancelled dialog too, where a password was typed for the listing and nobody called
    // takePassword.
    ~ServerRegisterDialog() override { forgetPassword(); }

    // The address of the register chosen (empty: none).
    QString chosen() const
    {
        // The address is built from listedFrom_ and not from the fields, so the name is joined to
        // the server that really listed it.
        const QListWidgetItem* item = registers_->currentItem();
        return item ? RegisterSession::serverAddressOf(listedFrom_, item->text()) : QString();
    }
    // The password the connection took, for the opening that follows.
    std::optional<QString> takePassword()
    {
        // The copy shares its characters with password_ until fill() in forgetPassword detaches
        // them, so the caller gets the password whole while the dialog keeps none. A second call
        // returns nothing.
        std::optional<QString> p = password_;
        forgetPassword();
        return p;
    }
    // Needs a current row, as the item is used without a test; OpenServerClick calls it after
    // chosen() has proved not empty.
    void remember() const { FormControls::ProgramSettings().setValue(RegisterKey, registers_->currentItem()->text()); }

private:
    void connectClick()
    {
        // Emptied before the attempt, so a failed connection leaves no rows of an earlier server
        // and no enabled "Отвори".
        forgetList();
        const QString address = addressOf(host_->text().trimmed(), port_->text().trimmed(),
                                          database_->text().trimmed(), user_->text().trimmed());
        QStringList names;
        try {
            // Local to the try block, so the wait window is already destroyed when the catch below
            // shows its error box.
            const ServerWaitWindow wait = form_.waitForServer(this, QStringLiteral("Свързване със сървъра..."));
            // Runs when the server asks for a password. Each call drops the previous answer, so
            // after a rejected password the one kept for takePassword is the last typed.
            names = RegisterSession::serverRegisters(address, [this](const QString& where, const QString& user,
                                                                     bool again) {
                forgetPassword();
                password_ = form_.AskServerPassword(where, user, again);
                return password_;
            });
        } catch (const FileError& e) {
            forgetPassword();
            status_->setText(QStringLiteral("Няма връзка със сървъра."));
            Dialogs::showFileError(this, e);
            return;
        }
        // Stored after the listing succeeded, so a mistyped server does not replace the last one
        // that answered. The values are trimmed just as they were for the address.
        QSettings settings = FormControls::ProgramSettings();
        settings.setValue(HostKey, host_->text().trimmed());
        settings.setValue(PortKey, port_->text().trimmed());
        settings.setValue(DatabaseKey, database_->text().trimmed());
        settings.setValue(UserKey, user_->text().trimmed());
        // Must be set whenever the list has rows, since chosen() joins it with the row's name;
        // forgetList clears the two together.
        listedFrom_ = address;
        registers_->addItems(names);
        status_->setText(names.isEmpty() ? QStringLiteral("На този сървър няма регистър, който можете да четете.")
                                         : QStringLiteral("Изберете регистър и натиснете „Отвори“."));
        const QList<QListWidgetItem*> last = registers_->findItems(lastRegister_, Qt::MatchExactly);
        // With the names A, B, C and B opened last, row 1 becomes current; if B is gone, row 0
        // does. In an empty list row 0 does not exist, so there is no current item and the button
        // stays disabled.
        registers_->setCurrentRow(last.isEmpty() ? 0 : registers_->row(last.front()));
        registers_->setFocus();
    }
    void forgetList()
    {
        registers_->clear();
        listedFrom_.clear();
        open_->setEnabled(false);
    }
    void forgetPassword()
    {
        // reset() alone would free the characters without overwriting them, so they are filled
        // with zeros first.
        if (password_)
            password_->fill(QLatin1Char('\0'));
        password_.reset();
    }

    TForm1& form_;
    QLineEdit *host_, *port_, *database_, *user_;
    QPushButton* connect_;
    QListWidget* registers_;
    QLabel* status_;
    QPushButton* open_;
    QString lastRegister_;
    QString listedFrom_; // the address the list came from
    std::optional<QString> password_;
};
#endif
} // namespace

void TForm1::buildServer()
{
    // What is chosen runs in btn_openClick, after the question about unsaved changes.
    openMenu = new QMenu(this);
    openFileAction = openMenu->addAction(QStringLiteral("Файл..."));
#ifdef KALVENOR_SERVER
    openServerAction = openMenu->addAction(QStringLiteral("Регистър на сървър..."));
#else
    // Null marks a build without server support; code that uses this member has to allow for it.
    openServerAction = nullptr;
#endif
}

void TForm1::OpenServerClick()
{
#ifdef KALVENOR_SERVER
    ServerRegisterDialog d(*this);
    if (!Dialogs::exec(&d) || d.chosen().isEmpty())
        return;
    d.remember();
    // Handed to the form so that AskServerPassword can answer the server's first question during
    // the opening, and the user does not type the same password twice. The dialog object is still
    // alive here, so chosen() on the next line can read its list.
    handedPassword_ = d.takePassword();
    OpenServerRegister(d.chosen());
#endif
}

bool TForm1::OpenServerRegister(const QString& address)
{
    // Becomes true after Session.open has returned, so an opening that throws, or a build without
    // server support, gives false.
    bool opened = false;
#ifdef KALVENOR_SERVER
    guarded([this, &address, &opened] {
        const ServerWaitWindow wait = waitForServer(this, QStringLiteral("Свързване със сървъра..."));
        Session.open(Session.serverStoreMaker(address)); // on failure the register stays as it was
        opened = true;
    });
#else
    Q_UNUSED(address);
#endif
    // A server that asked for no password leaves the handed one untouched. It is wiped whether or
    // not the opening succeeded, so that it cannot answer for another server later.
    if (handedPassword_)
        handedPassword_->fill(QLatin1Char('\0'));
    handedPassword_.reset();
    return opened;
}

std::optional<QString> TForm1::AskServerPassword(const QString& where, const QString& user, bool again)
{
    // The one just typed in the server dialog, once.
    if (handedPassword_ && !again) {
        std::optional<QString> p = std::move(handedPassword_);
        // Moving from an optional leaves it engaged with a moved-from string. Without the reset
        // the next question would be answered by that string instead of the dialog.
        handedPassword_.reset();
        return p;
    }
    const QString text =
        again ? QStringLiteral("Паролата не е приета. Въведете отново паролата на потребителя %1 за сървъра „%2“:")
              : QStringLiteral("Сървърът „%2“ иска паролата на потребителя %1:");
    // Both texts use %1 for the user and %2 for the server, though the second names the server
    // first. The two-argument arg() replaces both in one pass, so a "%2" within the user's name is
    // left alone.
    return Dialogs::askPassword(this, QStringLiteral("Парола за сървъра"), text.arg(user, where));
}

QString TForm1::RegisterTitleName() const
{
    return Session.onServer() ? Session.serverRegisterName() : ExchangeName;
}

void TForm1::UpdateTitle()
{
    // The parts are added in a fixed order: the register's name, the server's place, then the
    // notes on the connection and on reading only. Both notes can appear together.
    QString title = QStringLiteral("Калвенор АТЦ %1").arg(RegisterTitleName());
    if (Session.onServer())
        title += QStringLiteral(" — ") + Session.serverPlace();
    if (!Session.serverConnectionProtected())
        title += QStringLiteral(" (връзката не е защитена)");
    if (Session.readOnly())
        title += QStringLiteral(" (само за четене)");
    setWindowTitle(title);
    // The empty text matters: it removes the explanation left by a read-only register when one
    // that can be written is opened in the same window.
    Bsave->setToolTip(Session.readOnly() ? QStringLiteral("Регистърът е само за четене: сървърът не разрешава на "
                                                          "вашия потребител да го променя.")
                                         : QString());
}
