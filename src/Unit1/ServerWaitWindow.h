// While the window waits for a register's server (connecting, reading,
// saving): a progress window with "Отказ", made only once the wait has
// lasted a moment, so a quick answer shows none.
#pragma once

#include "platform/ProgressWindow.h"
#include "session/RegisterSession.h"

#include <optional>

class ServerWaitWindow {
public:
    // `waiting` is set while it lives: no other wait for the server starts then.
    ServerWaitWindow(QWidget* parent, RegisterSession& session, bool& waiting, QString text)
        : session_(session), parent_(parent), waiting_(waiting), text_(std::move(text))
    {
        waiting_ = true;
        session_.setServerWaiting([this](int waited, int limit) {
            if (!progress_ && waited < 300)
                return true;
            if (!progress_)
                progress_.emplace(parent_, QStringLiteral("Сървър"), text_);
            return (*progress_)(size_t(waited), size_t(limit));
        });
    }
    ~ServerWaitWindow()
    {
        session_.setServerWaiting({});
        waiting_ = false;
    }
    ServerWaitWindow(const ServerWaitWindow&) = delete;
    ServerWaitWindow& operator=(const ServerWaitWindow&) = delete;

private:
    RegisterSession& session_;
    QWidget* parent_;
    bool& waiting_;
    QString text_;
    std::optional<ProgressWindow> progress_;
};
