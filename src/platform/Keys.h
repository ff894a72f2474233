// Shortcuts by the key pressed, whatever the keyboard layout.
#pragma once

class QKeyEvent;

// The key a shortcut sees: a Latin letter as the layout gives it; a key that
// gives another letter (any key, with only a Cyrillic layout) as the Latin
// letter of the same key on an English keyboard, from its key code; any other
// key as it is.
int ShortcutKey(const QKeyEvent& event);
