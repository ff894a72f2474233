#include "platform/Keys.h"

#include <QKeyEvent>

#include <iterator>

namespace {
// The letter keys A to Z by their key codes: the XKB key codes on Linux
// (evdev codes plus 8), and the virtual-key codes on macOS. Windows names
// the letter keys by virtual-key codes equal to their Latin capitals.
#if defined(Q_OS_MACOS)
constexpr unsigned LetterCodes[26] = {0x00, 0x0B, 0x08, 0x02, 0x0E, 0x03, 0x05, 0x04, 0x22, 0x26, 0x28, 0x25, 0x2E,
                                      0x2D, 0x1F, 0x23, 0x0C, 0x0F, 0x01, 0x11, 0x20, 0x09, 0x0D, 0x07, 0x10, 0x06};
#elif !defined(Q_OS_WIN)
constexpr unsigned LetterCodes[26] = {38, 56, 54, 40, 26, 41, 42, 43, 31, 44, 45, 46, 58,
                                      57, 32, 33, 24, 27, 39, 28, 30, 55, 25, 53, 29, 52};
#endif

int letterOfCode(const QKeyEvent& e)
{
#if defined(Q_OS_WIN)
    const quint32 vk = e.nativeVirtualKey();
    return vk >= 'A' && vk <= 'Z' ? Qt::Key_A + int(vk - 'A') : 0;
#else
#if defined(Q_OS_MACOS)
    const quint32 code = e.nativeVirtualKey();
#else
    const quint32 code = e.nativeScanCode();
#endif
    for (size_t i = 0; i < std::size(LetterCodes); ++i)
        if (LetterCodes[i] == code)
            return Qt::Key_A + int(i);
    return 0;
#endif
}
} // namespace

int ShortcutKey(const QKeyEvent& event)
{
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key;
    // A key that gives no Latin letter: the letter of the key itself.
    if (key > 0x7F && key < Qt::Key_Escape) {
        if (const int letter = letterOfCode(event))
            return letter;
    }
    return key;
}
