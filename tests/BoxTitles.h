// The check every window fixture makes of the message boxes a test met.
#pragma once

#include "platform/Dialogs.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

// Every message box of the program is titled in Bulgarian; only the delete
// question keeps the platform's "Confirm". Each box is "title: text".
inline void ExpectBulgarianTitles(const QStringList& boxes)
{
    const QString deleteQuestion = QString::fromUtf8(Dialogs::DeleteQuestionTitle) +
                                   QString::fromUtf8(": Наистина ли желаете да изтриете този запис?");
    for (const QString& box : boxes) {
        if (box == deleteQuestion)
            continue;
        const QString title = box.left(box.indexOf(QStringLiteral(": ")));
        const bool latin =
            std::any_of(title.begin(), title.end(), [](QChar c) { return c.toLatin1() && c.isLetter(); });
        EXPECT_FALSE(latin) << "a box titled in English: " << box.toStdString();
    }
}
