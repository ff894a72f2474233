// The print options as the list creates them, and the number fields of the
// preview.
#include "platform/PrintOptions.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(PrintOptions, StartWithTheListsValues)
{
    const TPrintOptions o;
    EXPECT_EQ(o.Orientation, TPrinterOrientation::poPortrait);
    EXPECT_EQ(o.JobTitle, "");
    EXPECT_EQ(o.PageTitle, "");
    EXPECT_EQ(o.Logo, "");
    EXPECT_EQ(o.PageTitleMargin, 0u);
    // The bars part the footer into left, centre and right, so the date, the time and the page
    // text each get a place of their own.
    EXPECT_EQ(o.PageFooter, "date|time|page");
    EXPECT_EQ(o.HeaderSize, 10u);
    EXPECT_EQ(o.FooterSize, 7u);
    EXPECT_EQ(o.DateFormat, "d-mmm-yyyy");
    EXPECT_EQ(o.TimeFormat, "h:nn");
    EXPECT_EQ(o.Copies, 1u);
    EXPECT_EQ(o.FromRow, 0u);
    EXPECT_EQ(o.ToRow, 0u);
    EXPECT_EQ(o.PreviewPage, 1u);
    EXPECT_EQ(o.BorderStyle, TPrintBorderStyle::bsNone);
    EXPECT_EQ(o.Leftpadding, 2u);
    EXPECT_EQ(o.MarginBottom, 0u);
    EXPECT_EQ(o.MarginLeft, 0u);
    EXPECT_EQ(o.MarginTop, 0u);
    EXPECT_EQ(o.MarginRight, 0u);
    EXPECT_FALSE(o.Max);
}

TEST(PrintOptions, PreviewListNamesReachTheirOptions)
{
    TPrintOptions o;
    *PrintTextOption(o, "HeaderText") = "t";
    *PrintTextOption(o, "FooterText") = "f";
    *PrintTextOption(o, "DateFormat") = "d";
    *PrintTextOption(o, "TimeFormat") = "h";
    *PrintTextOption(o, "Logo") = "l.bmp";
    // Each option was given a different text, so a name that reaches the wrong option changes the
    // joined result.
    EXPECT_EQ(o.PageTitle + o.PageFooter + o.DateFormat + o.TimeFormat + o.Logo, "tfdhl.bmp");

    uint32_t n = 1;
    // Each option gets its name's place in the list, counted from 1, so the checks below also pin
    // the order of the names.
    for (const QString& name : PrintNumberOptionNames())
        *PrintNumberOption(o, name) = n++;
    EXPECT_EQ(o.MarginTop, 1u);
    EXPECT_EQ(o.PageTitleMargin, 2u);
    EXPECT_EQ(o.MarginLeft, 3u);
    EXPECT_EQ(o.MarginRight, 4u);
    EXPECT_EQ(o.MarginBottom, 5u);
    EXPECT_EQ(o.Leftpadding, 6u);
    EXPECT_EQ(o.HeaderSize, 7u);
    EXPECT_EQ(o.FooterSize, 8u);
    // Copies is an option but not one the number lookup knows; the answer is null, so a caller
    // must test it before writing through it.
    EXPECT_EQ(PrintNumberOption(o, "Copies"), nullptr);
}

TEST(PrintOptions, NumberFieldsIgnoreTextWithoutDigitsAndRefuseNonNumbers)
{
    struct Case {
        const char* text;
        std::optional<uint32_t> value; // nullopt: ignored
        bool error;
    };
    // A value below zero becomes 0, a space is taken before the number but not after it, and the
    // limit is the largest signed 32-bit number although the result is unsigned.
    const Case cases[] = {
        {"", std::nullopt, false},
        {"abc", std::nullopt, false},
        {"-", std::nullopt, false},
        {"12", 12u, false},
        {" 7", 7u, false},
        {"+3", 3u, false},
        {"-5", 0u, false},
        {"2147483647", 2147483647u, false},
        {"1a", std::nullopt, true},
        {"1.5", std::nullopt, true},
        {"12 ", std::nullopt, true},
        {"2147483648", std::nullopt, true},
        {"99999999999999999999", std::nullopt, true},
    };
    for (const Case& c : cases) {
        try {
            // A refused text throws here, so its value is never compared; a bad text that is let
            // through fails on the next line instead.
            EXPECT_EQ(ParseOptionNumber(QString::fromUtf8(c.text)), c.value) << c.text;
            EXPECT_FALSE(c.error) << c.text;
        } catch (const ConversionError& e) {
            EXPECT_TRUE(c.error) << c.text;
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(c.text));
        }
    }
}

} // namespace
