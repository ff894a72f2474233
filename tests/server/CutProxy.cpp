/*
 * Runs a small TCP relay on the loopback address in front of a PostgreSQL Unix socket, so that a
 * test can break or silence connections at a chosen moment. One worker thread sits in poll() and
 * moves bytes for each client and server pair; the pair list belongs to that thread until it is
 * joined. The test's thread changes only the flags and the marker, under the worker's mutex, and
 * wakes poll() through a pipe when a change cannot wait for traffic. The worker must be stopped
 * and joined before its descriptors are closed.
 */
#include "CutProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
struct Pair {
    int client = -1;
    int server = -1;
    bool quiet = false; // swallowing: nothing forwarded, closed when the program closes
};

void closeBoth(Pair& p)
{
    // Bytes already written reach the other side before the close does.
    if (p.client >= 0)
        ::close(p.client);
    if (p.server >= 0)
        ::close(p.server);
    p.client = p.server = -1;
}

// send() may take only part of the data, so it is repeated from where it stopped. MSG_NOSIGNAL
// turns a write to a closed peer into a false return instead of a SIGPIPE that would end the test
// process.
bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}
} // namespace

struct CutProxy::Worker {
    std::string socketPath;
    int listener = -1;
    int port = 0;
    int wake[2] = {-1, -1};
    std::mutex m;
    std::string marker;
    Cut how = Cut::Before;
    bool cutAll = false;
    bool refusing = false;
    bool holding = false;
    std::atomic<int> cuts{0};
    std::atomic<bool> stop{false};
    std::list<Pair> pairs;
    std::thread thread;

    void run()
    {
        std::vector<char> buffer(1 << 16);
        while (!stop) {
            // Rebuilt on each pass, since pairs come and go. Slots 0 and 1 are fixed, and pair k,
            // counted from 0, has its client at 2 + 2k and its server at 3 + 2k.
            std::vector<pollfd> fds{{wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
            for (const Pair& p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, short(p.quiet ? 0 : POLLIN), 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            // The pipe does not block, so reading until it is empty ends the loop and several
            // pokes merge into one wake-up.
            if (fds[0].revents) {
                char c;
                while (::read(wake[0], &c, 1) > 0) {
                }
            }
            // Taken only after poll(), which can sleep for as long as nothing happens; holding it
            // there would block every setter.
            std::lock_guard<std::mutex> lock(m);
            if (cutAll) {
                for (Pair& p : pairs)
                    closeBoth(p);
                pairs.clear();
                // cutAll() on the test's thread waits for this flag to fall, so it is cleared only
                // once the pairs are closed. The pass then starts over, because the polled slots
                // no longer match the list.
                cutAll = false;
                continue;
            }
            size_t i = 2;
            for (auto p = pairs.begin(); i < fds.size(); i += 2) {
                bool open = true;
                if (fds[i].revents)
                    open = fromClient(*p, buffer);
                // The quiet flag is tested again because fromClient() may have set it a moment ago
                // in this same pass.
                if (open && fds[i + 1].revents && !p->quiet)
                    open = forward(p->server, p->client, buffer);
                if (!open) {
                    closeBoth(*p);
                    // erase() gives the next pair, which keeps the iterator in step with i.
                    p = pairs.erase(p);
                } else {
                    ++p;
                }
            }
            // New ones last: the loop above saw only those polled.
            if (fds[1].revents & POLLIN) {
                const int c = ::accept(listener, nullptr, nullptr);
                if (c >= 0 && refusing)
                    ::close(c);
                else if (c >= 0)
                    connectPair(c);
            }
        }
    }

    void connectPair(int client)
    {
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, socketPath.c_str(), sizeof(a.sun_path) - 1);
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            ::close(server);
            ::close(client);
            return;
        }
        // A held connection still reaches the server, but starts out quiet, so nothing is passed
        // on in either direction.
        pairs.push_back({client, server, holding});
    }

    bool forward(int from, int to, std::vector<char>& buffer)
    {
        const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
        return n > 0 && sendAll(to, buffer.data(), size_t(n));
    }

    // What the program sends, looked at for the marker on its way.
    bool fromClient(Pair& p, std::vector<char>& buffer)
    {
        const ssize_t n = ::recv(p.client, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return false;
        if (p.quiet)
            return true;
        const std::string_view sent(buffer.data(), size_t(n));
        if (!marker.empty() && sent.find(marker) != std::string_view::npos) {
            // One request makes one cut: with the marker gone, later text passes until cutAt() is
            // called again.
            marker.clear();
            ++cuts;
            if (how == Cut::Swallow) {
                p.quiet = true;
                return true;
            }
            // The cut works on the whole chunk just read. After sends all of it before the pair is
            // closed; Before drops all of it, including what stood ahead of the marker.
            if (how == Cut::After)
                sendAll(p.server, sent.data(), sent.size());
            return false;
        }
        return sendAll(p.server, sent.data(), sent.size());
    }

    void poke()
    {
        const char c = 1;
        (void)!::write(wake[1], &c, 1);
    }
};

CutProxy::CutProxy(const QString& socketDir, int port) : w_(std::make_unique<Worker>())
{
    w_->socketPath = QStringLiteral("%1/.s.PGSQL.%2").arg(socketDir).arg(port).toStdString();
    if (::pipe2(w_->wake, O_NONBLOCK) != 0)
        throw std::runtime_error("no pipe for the proxy");
    w_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(a);
    // No port is set in the address, so the system picks a free one and getsockname() tells which.
    if (::bind(w_->listener, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(w_->listener, 16) != 0 ||
        ::getsockname(w_->listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        throw std::runtime_error("the proxy cannot listen on 127.0.0.1");
    w_->port = ntohs(a.sin_port);
    w_->thread = std::thread([w = w_.get()] { w->run(); });
}

CutProxy::~CutProxy()
{
    // Set before the poke: woken the other way round, the worker could see stop still false and go
    // back to sleep in poll().
    w_->stop = true;
    w_->poke();
    w_->thread.join();
    for (Pair& p : w_->pairs)
        closeBoth(p);
    ::close(w_->listener);
    ::close(w_->wake[0]);
    ::close(w_->wake[1]);
}

int CutProxy::port() const { return w_->port; }

void CutProxy::cutAt(const std::string& marker, Cut how)
{
    std::lock_guard<std::mutex> lock(w_->m);
    w_->marker = marker;
    w_->how = how;
}

int CutProxy::cuts() const { return w_->cuts; }

void CutProxy::cutAll()
{
    {
        // Both flags change under one lock, so no new connection can slip in between the cut and
        // the refusing.
        std::lock_guard<std::mutex> lock(w_->m);
        w_->cutAll = true;
        w_->refusing = true;
    }
    w_->poke();
    // Done when this returns: the program sees them cut from now on.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(w_->m);
            if (!w_->cutAll)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Acts on connections accepted from now on; those already open go on forwarding.
void CutProxy::holdNew()
{
    std::lock_guard<std::mutex> lock(w_->m);
    w_->refusing = false;
    w_->holding = true;
}

// Connections taken while holding stay quiet; only later ones are forwarded.
void CutProxy::letThrough()
{
    std::lock_guard<std::mutex> lock(w_->m);
    w_->refusing = false;
    w_->holding = false;
}
