// What a path of a record line is made of: a run of hops, each
// "<kind letter><name>~<pair>|", and how much of it the path editor and the
// list can show as hops.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Calls f(k, hop) for every hop k (from 1) of a path, hop with its closing "|".
template <class F> void ForEachHop(std::string_view path, F&& f)
{
    size_t start = 0;
    int k = 1;
    while (start < path.size()) {
        const size_t bar = path.find('|', start);
        if (bar == std::string_view::npos)
            return; // bytes after the last "|" form no hop
        f(k++, path.substr(start, bar - start + 1));
        start = bar + 1;
    }
}

// The length of the beginning of a path that the path editor shows as it is:
// its hops up to the sixth, up to the first hop without a kind letter r, c or
// u or without a "~". What follows (more hops, or bytes after the last "|")
// the editor cannot show.
size_t EditorPathPrefix(std::string_view path);

// Whether the path editor shows a path whole, so that opening and storing it
// gives the same bytes back: at most six hops, each with a kind letter r, c
// or u and a "~", and nothing after the last "|".
bool PathFitsEditor(std::string_view path);

// The path of a record line as the hop texts the list shows, joined by ", ".
// From the first hop the path editor cannot show (see EditorPathPrefix) on,
// the rest of the path follows as it is written, so nothing is left out:
// "r5~1|x7~1|" gives "рег. 5-01, x7~1|".
std::string PathText(std::string_view path);
