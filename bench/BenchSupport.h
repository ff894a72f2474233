// What the benchmark programs share: a started window and the peak memory.
#pragma once

#include "RegisterGenerator.h"
#include "Unit1/Unit1.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <fstream>
#include <functional>
#include <map>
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

// The register sizes every benchmark runs at.
inline constexpr long Sizes[] = {10000, 100000, 1000000};

// Registers a benchmark at every size as "<name>/<n>", in milliseconds of
// real time.
inline void atEverySize(const std::string& name, const std::function<void(benchmark::State&, long)>& run)
{
    for (long n : Sizes)
        benchmark::RegisterBenchmark((name + "/" + std::to_string(n)).c_str(),
                                     [run, n](benchmark::State& st) { run(st, n); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
}

// A folder holding a generated register of n lines, made on first use.
inline QString folderFor(long n) { return GeneratedRegister(n); }

// One started window per register size, kept until the program clears them
// (before the application object goes).
inline std::map<long, std::unique_ptr<TForm1>> startedForms;
inline TForm1& formFor(long n)
{
    auto& f = startedForms[n];
    if (!f)
        f = startedForm(folderFor(n));
    return *f;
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
