// Builders for the controls of the main window and its panels, so that every
// panel's buttons and captions look and answer the keys alike.
#pragma once

#include <QSettings>
#include <QStyle>

class QLabel;
class QPushButton;
class QString;
class QWidget;

namespace FormControls {
// A button at a fixed place; Enter presses it when it has the focus, as Space does.
QPushButton* button(QWidget* parent, const QString& caption, int left, int top, int width, int height);
// A caption sized to its text.
QLabel* label(QWidget* parent, const QString& caption, int left, int top);
// The captions of the list's first six columns, as its grids show them.
inline constexpr const char* ListCaptions[6] = {
    "№", "Вид на връзка", "Връзка", "Реглета/Кабел-Чифт 1", "Реглета/Кабел-Чифт 2", "Реглета/Кабел-Чифт 3"};
// A floating panel's title: bold, in its top left corner.
QLabel* panelTitle(QWidget* panel, const QString& caption);
// A square button showing one of the style's glyphs (close, minimize, ...).
QPushButton* glyphButton(QWidget* parent, QStyle::StandardPixmap icon, int left, int top, int size);
// The user's own settings file: ~/.config/kalvenor/kalvenor.ini (on Windows
// under %APPDATA%); the register's folder is shared and is not the place.
inline QSettings ProgramSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kalvenor"), QStringLiteral("kalvenor"));
}
} // namespace FormControls
