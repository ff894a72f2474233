// TPrintOptions: how the list is laid out on paper. One object belongs to
// the list for its whole life; nothing of it is written to disk. Lengths are
// screen pixels, font sizes points, texts Windows-1251 bytes.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

enum class TPrinterOrientation { poPortrait, poLandscape };
enum class TPrintBorderStyle { bsNone, bsSingle };

class TPrintOptions {
public:
    TPrinterOrientation Orientation = TPrinterOrientation::poPortrait;
    std::string JobTitle;
    std::string PageTitle;
    std::string Logo; // a bitmap file drawn at the top left of every page
    uint32_t PageTitleMargin = 0;
    std::string PageFooter = "date|time|page";
    uint32_t HeaderSize = 10;
    uint32_t FooterSize = 7;
    std::string DateFormat = "d-mmm-yyyy";
    std::string TimeFormat = "h:nn";
    uint32_t Copies = 1;
    uint32_t FromRow = 0;
    uint32_t ToRow = 0;
    uint32_t PreviewPage = 1;
    TPrintBorderStyle BorderStyle = TPrintBorderStyle::bsNone;
    uint32_t Leftpadding = 2;
    uint32_t MarginBottom = 0;
    uint32_t MarginLeft = 0;
    uint32_t MarginTop = 0;
    uint32_t MarginRight = 0;
    bool Max = false; // the preview opens maximized
};

// The options the preview window lets the operator edit, by the names its
// two lists show.
const QStringList& PrintTextOptionNames();   // HeaderText, FooterText, DateFormat, ...
const QStringList& PrintNumberOptionNames(); // MarginTop, MarginHeader, MarginLeft, ...
// The option behind a name of those lists; null for an unknown name.
std::string* PrintTextOption(TPrintOptions& o, const QString& name);
uint32_t* PrintNumberOption(TPrintOptions& o, const QString& name);

// A number typed into a field. No digit at all: nothing (the field is
// ignored). A digit but not a whole number, or one beyond the range of a
// signed 32-bit number: throws ConversionError. The options hold no sign, so
// a negative number gives 0.
std::optional<uint32_t> ParseOptionNumber(const QString& text);

class ConversionError {
public:
    explicit ConversionError(QString message) : message_(std::move(message)) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};
