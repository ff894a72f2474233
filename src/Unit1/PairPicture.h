// The pairs of one strip or cable drawn as they sit on it: a small cell per
// pair, numbered from 1, ten to a row, each as wide as the widest number, coloured free, used or used more than
// once. Pointing at a cell shows what is on it.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class PairPicture : public QWidget {
    Q_OBJECT
public:
    enum class State { Free, Used, UsedTwice };
    struct Cell {
        State state = State::Free;
        QString tip;     // the connections on the pair, one a line
        int record = -1; // the first of them; -1 for a free pair
    };
    static constexpr int PerRow = 10;

    explicit PairPicture(QWidget* parent = nullptr);
    // Cell i is pair i + 1.
    void SetCells(std::vector<Cell> cells);
    int CellCount() const { return static_cast<int>(cells_.size()); }
    const Cell& CellOf(int pair) const { return cells_[static_cast<size_t>(pair - 1)]; }
    QRect CellRect(int pair) const;
    int PairAt(QPoint p) const; // 0 where there is no cell
    static QColor ColorOf(State s);

    std::function<void(int pair)> OnDoubleClick;

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    QFont numberFont() const;
    std::vector<Cell> cells_;
    int cellWidth_ = 25;
};
