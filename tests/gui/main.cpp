/*
 * Runs the linked GoogleTest cases under one QApplication, offscreen unless QT_QPA_PLATFORM names
 * another platform, with the language and substitute fonts set before the first test.
 */
#include "platform/Language.h"

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    UseBulgarian(app);
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
