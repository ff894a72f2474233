/*
 * Measures how much of a path the editor's rows can show, and builds the readable path text from
 * that part plus the raw remainder.
 */
#include "register/record/RecordPath.h"

#include "register/record/Record.h"

size_t EditorPathPrefix(std::string_view path)
{
    size_t shown = 0;
    bool fits = true;
    ForEachHop(path, [&](int k, std::string_view hop) {
        const char kind = hop[0];
        // Once false, fits stays false, so a good hop after a bad one is not counted and shown
        // remains the length of a prefix.
        fits = fits && k <= HopRowCount && HopKindOfLetter(kind) && hop.find('~') != std::string_view::npos;
        if (fits)
            shown += hop.size();
    });
    return shown;
}

bool PathFitsEditor(std::string_view path) { return EditorPathPrefix(path) == path.size(); }

std::string PathText(std::string_view path)
{
    std::string text;
    const auto add = [&text](std::string_view item) {
        if (!text.empty())
            text += ", ";
        text += item;
    };
    const size_t shown = EditorPathPrefix(path);
    ForEachHop(path.substr(0, shown), [&](int, std::string_view hop) { add(HopText(hop, 1)); });
    if (shown < path.size())
        add(path.substr(shown));
    return text;
}
