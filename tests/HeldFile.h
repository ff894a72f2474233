// Windows only: a file another program keeps open. With Sharing::ReadOnly it
// is held the way a spreadsheet holds it (others may read it, but not write,
// delete or rename it); with Sharing::None the way a program that locks it
// does (nobody else may even read it).
#pragma once

#include <QDir>
#include <QString>

#include <windows.h>

class HeldFile {
public:
    enum class Sharing { ReadOnly, None };
    HeldFile(const QString& path, Sharing sharing)
        : handle_(CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()), GENERIC_READ,
                              sharing == Sharing::ReadOnly ? FILE_SHARE_READ : 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() { release(); }
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
    void release()
    {
        if (held())
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};
