// What the benchmark programs share: a started window and the peak memory.
#pragma once

#include "Unit1/Unit1.h"

#include <QCoreApplication>
#include <QDir>

#include <fstream>
#include <memory>
#include <string>

// The main window started in dir, shown and painted once.
inline std::unique_ptr<TForm1> startedForm(const QString& dir)
{
    QDir::setCurrent(dir);
    auto f = std::make_unique<TForm1>();
    f->show();
    QCoreApplication::processEvents();
    return f;
}

// The process's peak resident memory so far, in KB.
inline long peakRssKb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}
