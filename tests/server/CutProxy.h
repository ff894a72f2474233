// A TCP port on this computer between a copy of the program and the tests'
// server (reached through its Unix socket): what passes is forwarded both
// ways, in a thread of its own, until the test cuts it, at once or when the
// program sends a given statement.
#pragma once

#include <QString>

#include <memory>
#include <string>

class CutProxy {
public:
    // Forwards to the server whose socket is in `socketDir` at `port`.
    CutProxy(const QString& socketDir, int port);
    ~CutProxy();
    CutProxy(const CutProxy&) = delete;
    CutProxy& operator=(const CutProxy&) = delete;

    // The port the program connects to, on 127.0.0.1.
    int port() const;

    enum class Cut {
        Before,  // the connection goes without it reaching the server
        After,   // the server gets it; its answer is lost with the connection
        Swallow, // it and all after go nowhere, the connection stays open: a network gone quiet
    };
    // The next time the program sends text holding `marker`.
    void cutAt(const std::string& marker, Cut how);
    // How many cuts were made so far.
    int cuts() const;
    // Every open connection cut now, and new ones refused until let through again.
    void cutAll();
    // New connections taken and never answered: a server that does not answer.
    void holdNew();
    void letThrough();

    struct Worker;

private:
    std::unique_ptr<Worker> w_;
};
