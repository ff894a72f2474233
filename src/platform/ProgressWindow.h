// The window a long piece of work shows: its text, a bar and "Отказ", modal
// to the window it was started from, shown only when the work lasts longer
// than 0.4 s.
#pragma once

#include <QProgressDialog>

#include <cstddef>

class ProgressWindow {
public:
    ProgressWindow(QWidget* parent, const QString& title, const QString& text)
        : dialog_(text, QStringLiteral("Отказ"), 0, 1000, parent)
    {
        dialog_.setWindowTitle(title);
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setMinimumDuration(400);
    }
    // Moves the bar to done of total (which lets the window answer) and
    // tells whether to go on: false once "Отказ" was pressed. Made to be
    // handed to the register's work as its progress.
    bool operator()(size_t done, size_t total)
    {
        dialog_.setValue(total ? static_cast<int>(done * 1000 / total) : 1000);
        return !dialog_.wasCanceled();
    }

private:
    QProgressDialog dialog_;
};
