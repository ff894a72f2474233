// Runs the rest of a scope as a user without privileges, so that file
// permissions stop the program as they stop a technician.
#pragma once

#include <QtGlobal>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

// As root only the effective user changes, and it changes back at the end.
#ifndef Q_OS_WIN
class Unprivileged {
public:
    Unprivileged()
    {
        if (geteuid() == 0)
            changed_ = seteuid(65534) == 0;
    }
    ~Unprivileged()
    {
        if (changed_) {
            EXPECT_EQ(seteuid(0), 0);
        }
    }

private:
    bool changed_ = false;
};
#else
// Windows runs the tests as the user who owns the files; there is nobody to become.
struct Unprivileged {
    Unprivileged() {}
};
#endif
