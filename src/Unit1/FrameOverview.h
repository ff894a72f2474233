// The whole frame at a glance: a bar for every strip and cable, its taken,
// free and twice-taken pairs side by side, sorted by name or by how full it
// is. Pointing at a bar gives its numbers; a click on it asks for its pair map.
// The same drawing serves the screen and the printed pages.
#pragma once

#include "register/frame/PairIndex.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

class FrameOverview : public QWidget {
    Q_OBJECT
public:
    enum class Order { ByName, ByFullness };

    // One bar: the strip's load in places (see StripLoad), text pairs counted in.
    struct Bar {
        char kind = 0;
        QString name;
        QString label; // "рег. 12"
        uint32_t once = 0, twice = 0, free = 0;
        uint32_t highest = 0, texts = 0;
        uint32_t taken() const { return once + twice; }
        uint32_t total() const { return once + twice + free; }
    };
    static Bar BarOf(const StripLoad& load);

    explicit FrameOverview(QWidget* parent = nullptr);

    void SetLoads(const std::vector<StripLoad>& loads);
    void SetOrder(Order order);
    Order CurrentOrder() const { return order_; }
    const std::vector<Bar>& Bars() const { return bars_; }
    // The numbers of bar i, as pointing at it shows them.
    QString TipOf(int i) const;
    QRect BarRect(int i) const; // the whole row of bar i
    int BarAt(QPoint p) const;  // -1 where there is none

    // Draws bars first .. last-1 from the top of `area`, one row each of
    // rowHeight; the same on the screen and on a page.
    void DrawBars(QPainter& p, const QRect& area, int first, int last, int rowHeight) const;
    static constexpr int RowHeight = 18;

    std::function<void(char kind, const QString& name)> OnClick;

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    void sort();
    std::vector<Bar> bars_;
    Order order_ = Order::ByName;
};
