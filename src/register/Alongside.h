// Two pieces of work at once, on the calling thread and one more.
#pragma once

#include <exception>
#include <functional>
#include <system_error>
#include <thread>

// Runs `other` on a thread of its own while `own` runs here; where no thread
// can be had (a limit of the system's), one after the other here. What
// `other` throws is thrown here once both are done, as a throw out of a
// thread would end the program.
inline void Alongside(const std::function<void()>& other, const std::function<void()>& own)
{
    std::exception_ptr thrown;
    std::thread second;
    try {
        second = std::thread([&] {
            try {
                other();
            } catch (...) {
                thrown = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        own();
        other();
        return;
    }
    {
        struct Join {
            std::thread& t;
            ~Join() { t.join(); } // before `own` is left, even by an exception
        } join{second};
        own();
    }
    if (thrown)
        std::rethrow_exception(thrown);
}
