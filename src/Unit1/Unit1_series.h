// "Добави серия": many connections wired in one job, typed once, looked over
// in a preview and added as one step that "Отмени" takes back whole.
#pragma once

#include "register/frame/Series.h"

#include <QDialog>

#include <array>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;
class TComboBox;
class TForm1;
class SeriesPreviewModel;

class SeriesDialog : public QDialog {
    Q_OBJECT
public:
    // The pick lists come from the form; the register and its pair index are
    // read for the preview.
    explicit SeriesDialog(TForm1& form);
    ~SeriesDialog() override;

    // One row of the path: kind, name, the pair or the first of a range, the last.
    struct HopRow {
        QComboBox* kind;
        TComboBox* name;
        QLineEdit* pairFrom;
        QLineEdit* pairTo;
    };

    TComboBox* type;
    QLineEdit* linkPattern;
    QLineEdit* linkStart;
    std::array<HopRow, 6> hops;
    QLineEdit* office;
    QLineEdit* unit;
    QPlainTextEdit* notes;
    QTableView* preview;
    QLabel* previewStatus; // how many, how many on pairs in use, or why none
    QPushButton* addButton;    // "Добави"
    QPushButton* cancelButton; // "Отказ"

    SeriesInput Input() const;
    // Makes the series from the fields and shows it; also called a moment
    // after each change of a field.
    void UpdatePreview();
    const Series& Made() const { return series_; }
    // The preview's text of a cell, as shown.
    QString PreviewText(int row, int column) const;

private:
    QGridLayout* makePathRows(TForm1& form);
    void makePreview();
    void addClick();

    TForm1& form_;
    Series series_;
    SeriesPreviewModel* model_;
    QTimer* later_; // the preview follows typing a moment later
};
