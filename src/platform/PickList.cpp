#include "platform/PickList.h"

#include "register/Cp1251.h"
#include "register/Files.h"

#include <QHash>

#include <algorithm>
#include <array>

namespace {
// Letter case is ignored as Qt ignores it when comparing texts: by each
// character's case folding. Every Windows-1251 byte gets the least byte that
// folds to the same character, so folded items compare byte by byte.
struct Folding {
    std::array<unsigned char, 256> byteClass{};
    QHash<char16_t, unsigned char> classOfFolded; // folded character -> its class byte
    Folding()
    {
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const char16_t folded = FromCp1251(std::string_view(&byte, 1)).at(0).toCaseFolded().unicode();
            const auto it = classOfFolded.constFind(folded);
            const auto cls = it == classOfFolded.cend() ? static_cast<unsigned char>(b) : it.value();
            byteClass[static_cast<size_t>(b)] = cls;
            if (it == classOfFolded.cend())
                classOfFolded.insert(folded, cls);
        }
    }
};
const Folding& folding()
{
    static const Folding f;
    return f;
}

// <0, 0 or >0 as item, folded, sorts before, with or after key (folded already).
int compareFolded(std::string_view item, std::string_view key, const unsigned char* cls)
{
    const size_t n = std::min(item.size(), key.size());
    for (size_t i = 0; i < n; ++i) {
        const int a = cls[static_cast<unsigned char>(item[i])];
        const int b = static_cast<unsigned char>(key[i]);
        if (a != b)
            return a - b;
    }
    return item.size() < key.size() ? -1 : item.size() > key.size() ? 1 : 0;
}

// Items are grouped by their first two folded bytes, a missing byte first.
constexpr size_t GroupsPerByte = 257;
constexpr size_t GroupCount = GroupsPerByte * GroupsPerByte;
// The tree of minima has a leaf for each block of this many sorted positions.
constexpr size_t MinimaBlock = 32;
size_t groupOf(std::string_view item, const unsigned char* cls)
{
    const size_t first = item.empty() ? 0 : cls[static_cast<unsigned char>(item[0])] + 1u;
    const size_t second = item.size() < 2 ? 0 : cls[static_cast<unsigned char>(item[1])] + 1u;
    return first * GroupsPerByte + second;
}

int compareItems(std::string_view a, std::string_view b, const unsigned char* cls)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = cls[static_cast<unsigned char>(a[i])];
        const int y = cls[static_cast<unsigned char>(b[i])];
        if (x != y)
            return x - y;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}
} // namespace

PickList::PickList(QObject* parent) : QAbstractListModel(parent), d_(std::make_shared<Data>()) {}

int PickList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : size(); }

QVariant PickList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= size())
        return {};
    if (role == Qt::EditRole)
        return text(index.row());
    if (role != Qt::DisplayRole)
        return {};
    const std::string_view item = bytes(index.row());
    if (item.size() <= static_cast<size_t>(ShownLength))
        return FromCp1251(item);
    return QString(FromCp1251(item.substr(0, ShownLength)) + QChar(0x2026));
}

QString PickList::text(int i) const { return FromCp1251(bytes(i)); }

QStringList PickList::texts() const
{
    QStringList l;
    l.reserve(size());
    for (int i = 0; i < size(); ++i)
        l << text(i);
    return l;
}

PickList::Data& PickList::writable()
{
    if (d_.use_count() > 1)
        d_ = std::make_shared<Data>(*d_);
    return *d_;
}

PackedLines& PickList::Data::ownLines()
{
    if (lines.use_count() > 1)
        lines = std::make_shared<PackedLines>(*lines);
    return *lines;
}

void PickList::assign(const PickList& other)
{
    if (d_ == other.d_)
        return;
    beginResetModel();
    d_ = other.d_;
    endResetModel();
}

void PickList::setTexts(const QStringList& items)
{
    beginResetModel();
    auto d = std::make_shared<Data>();
    for (const QString& item : items)
        d->lines->append(ToCp1251(item));
    d_ = std::move(d);
    endResetModel();
}

void PickList::setLines(std::shared_ptr<PackedLines> lines)
{
    beginResetModel();
    auto d = std::make_shared<Data>();
    d->lines = std::move(lines);
    d_ = std::move(d);
    endResetModel();
}

void PickList::append(const QString& item)
{
    const int row = size();
    beginInsertRows(QModelIndex(), row, row);
    Data& d = writable();
    d.ownLines().append(ToCp1251(item));
    if (d.indexed) {
        // The new item goes to the end of its group, or into its place when
        // the group is sorted: it is the last of its equals.
        const unsigned char* cls = folding().byteClass.data();
        const std::string_view added = d.item(row);
        const size_t g = groupOf(added, cls);
        const auto first = d.order.begin() + d.groupStart[g], last = d.order.begin() + d.groupStart[g + 1];
        const auto at = d.groupSorted[g] ? std::partition_point(first, last,
                                                                [&](uint32_t k) {
                                                                    return compareItems(d.item(static_cast<int>(k)),
                                                                                        added, cls) <= 0;
                                                                })
                                         : last;
        d.order.insert(at, static_cast<uint32_t>(row));
        for (size_t h = g + 1; h < d.groupStart.size(); ++h)
            ++d.groupStart[h];
        d.buildMinima();
    }
    endInsertRows();
}

void PickList::remove(int i)
{
    if (i < 0 || i >= size())
        return;
    beginRemoveRows(QModelIndex(), i, i);
    Data& d = writable();
    if (d.indexed) {
        const size_t g = groupOf(d.item(i), folding().byteClass.data());
        d.order.erase(std::find(d.order.begin() + d.groupStart[g], d.order.begin() + d.groupStart[g + 1],
                                static_cast<uint32_t>(i)));
        for (uint32_t& o : d.order)
            if (o > static_cast<uint32_t>(i))
                --o;
        for (size_t h = g + 1; h < d.groupStart.size(); ++h)
            --d.groupStart[h];
    }
    d.ownLines().erase(static_cast<size_t>(i));
    if (d.indexed)
        d.buildMinima();
    endRemoveRows();
}

void PickList::clear()
{
    if (size() == 0)
        return;
    beginRemoveRows(QModelIndex(), 0, size() - 1);
    d_ = std::make_shared<Data>();
    endRemoveRows();
}

void PickList::writeLines(const std::function<void(std::string_view)>& sink) const
{
    for (int i = 0; i < size(); ++i) {
        sink(bytes(i));
        sink("\r\n");
    }
}

bool PickList::foldedKey(const QString& text, std::string& key)
{
    const Folding& f = folding();
    key.clear();
    key.reserve(static_cast<size_t>(text.size()));
    for (QChar ch : text) {
        const auto it = f.classOfFolded.constFind(ch.toCaseFolded().unicode());
        if (it == f.classOfFolded.cend())
            return false; // no item can hold this character
        key.push_back(static_cast<char>(it.value()));
    }
    return true;
}

void PickList::Data::buildIndex() const
{
    if (indexed)
        return;
    // One pass counts the groups' sizes, a second lays the items out in
    // them, in list order.
    const unsigned char* cls = folding().byteClass.data();
    const size_t n = static_cast<size_t>(size());
    groupStart.assign(GroupCount + 1, 0);
    for (size_t i = 0; i < n; ++i)
        ++groupStart[groupOf(item(static_cast<int>(i)), cls) + 1];
    for (size_t g = 0; g < GroupCount; ++g)
        groupStart[g + 1] += groupStart[g];
    std::vector<uint32_t> next(groupStart.begin(), groupStart.end() - 1);
    order.resize(n);
    for (size_t i = 0; i < n; ++i)
        order[next[groupOf(item(static_cast<int>(i)), cls)]++] = static_cast<uint32_t>(i);
    // A group of the items of at most one byte holds equal items only.
    groupSorted.assign(GroupCount, false);
    for (size_t g = 0; g < GroupCount; g += GroupsPerByte)
        groupSorted[g] = true;
    buildMinima();
    indexed = true;
}

void PickList::Data::sortGroupOf(std::string_view key) const
{
    const size_t g =
        (static_cast<unsigned char>(key[0]) + 1u) * GroupsPerByte + static_cast<unsigned char>(key[1]) + 1u;
    if (groupSorted[g])
        return;
    groupSorted[g] = true;
    const size_t from = groupStart[g], to = groupStart[g + 1];
    if (to - from < 2)
        return;
    // Sorted seven folded bytes at a time: each item's next seven bytes and
    // how many follow (8 for "more") make one number, so most comparisons
    // touch neither the items nor the memory far away; only runs that agree
    // so far are sorted again further on. The group's items agree on their
    // first two bytes.
    const unsigned char* cls = folding().byteClass.data();
    struct Entry {
        uint64_t key;
        uint32_t item;
    };
    std::vector<Entry> entries(to - from);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].item = order[from + i];
    struct Run {
        size_t begin, end, depth;
    };
    std::vector<Run> runs{{0, entries.size(), 2}};
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        for (size_t i = run.begin; i < run.end; ++i) {
            const std::string_view text = item(static_cast<int>(entries[i].item));
            const size_t left = text.size() - std::min(text.size(), run.depth);
            uint64_t key = 0;
            for (size_t k = 0; k < 7; ++k)
                key = (key << 8) | (k < left ? cls[static_cast<unsigned char>(text[run.depth + k])] : 0u);
            entries[i].key = (key << 8) | std::min<size_t>(left, 8);
        }
        std::sort(entries.begin() + static_cast<std::ptrdiff_t>(run.begin),
                  entries.begin() + static_cast<std::ptrdiff_t>(run.end),
                  [](const Entry& a, const Entry& b) { return a.key < b.key || (a.key == b.key && a.item < b.item); });
        for (size_t i = run.begin; i < run.end;) {
            size_t j = i + 1;
            while (j < run.end && entries[j].key == entries[i].key)
                ++j;
            if (j - i > 1 && (entries[i].key & 0xff) == 8)
                runs.push_back({i, j, run.depth + 7});
            i = j;
        }
    }
    for (size_t i = 0; i < entries.size(); ++i)
        order[from + i] = entries[i].item;
    updateMinima(from / MinimaBlock, (to - 1) / MinimaBlock + 1);
}

void PickList::Data::buildMinima() const
{
    const size_t blocks = (order.size() + MinimaBlock - 1) / MinimaBlock;
    minima.resize(2 * blocks);
    updateMinima(0, blocks);
}

void PickList::Data::updateMinima(size_t fromBlock, size_t toBlock) const
{
    // The leaves are the blocks' least items; each level's nodes over the
    // blocks are recomputed after the level below.
    const size_t blocks = minima.size() / 2;
    for (size_t b = fromBlock; b < toBlock; ++b) {
        const auto first = order.begin() + static_cast<std::ptrdiff_t>(b * MinimaBlock);
        minima[blocks + b] = *std::min_element(
            first, first + static_cast<std::ptrdiff_t>(std::min(MinimaBlock, order.size() - b * MinimaBlock)));
    }
    if (fromBlock >= toBlock)
        return;
    for (size_t l = (blocks + fromBlock) / 2, r = (blocks + toBlock - 1) / 2; r >= 1; l /= 2, r /= 2)
        for (size_t k = std::max<size_t>(l, 1); k <= r; ++k)
            minima[k] = std::min(minima[2 * k], minima[2 * k + 1]);
}

int PickList::Data::lowerBound(std::string_view key) const
{
    const unsigned char* cls = folding().byteClass.data();
    return static_cast<int>(
        std::partition_point(order.begin(), order.end(),
                             [&](uint32_t k) { return compareFolded(item(static_cast<int>(k)), key, cls) < 0; }) -
        order.begin());
}

int PickList::Data::prefixEnd(std::string_view key) const
{
    const unsigned char* cls = folding().byteClass.data();
    return static_cast<int>(std::partition_point(order.begin(), order.end(),
                                                 [&](uint32_t k) {
                                                     const std::string_view it = item(static_cast<int>(k));
                                                     return compareFolded(it.substr(0, std::min(it.size(), key.size())),
                                                                          key, cls) <= 0;
                                                 }) -
                            order.begin());
}

int PickList::Data::firstIn(int from, int to) const
{
    uint32_t least = UINT32_MAX;
    auto scan = [&](size_t a, size_t b) {
        for (size_t k = a; k < b; ++k)
            least = std::min(least, order[k]);
    };
    // The whole blocks inside the range through the tree, the ends item by item.
    const size_t wholeFrom = (static_cast<size_t>(from) + MinimaBlock - 1) / MinimaBlock;
    const size_t wholeTo = static_cast<size_t>(to) / MinimaBlock;
    if (wholeFrom >= wholeTo) {
        scan(static_cast<size_t>(from), static_cast<size_t>(to));
    } else {
        scan(static_cast<size_t>(from), wholeFrom * MinimaBlock);
        scan(wholeTo * MinimaBlock, static_cast<size_t>(to));
        const size_t blocks = minima.size() / 2;
        for (size_t l = wholeFrom + blocks, r = wholeTo + blocks; l < r; l /= 2, r /= 2) {
            if (l & 1)
                least = std::min(least, minima[l++]);
            if (r & 1)
                least = std::min(least, minima[--r]);
        }
    }
    return least == UINT32_MAX ? -1 : static_cast<int>(least);
}

int PickList::indexOf(const QString& text) const
{
    std::string key;
    if (size() == 0 || !foldedKey(text, key))
        return -1;
    d_->buildIndex();
    if (key.size() >= 2)
        d_->sortGroupOf(key);
    const int at = d_->lowerBound(key);
    if (at == size())
        return -1;
    const int item = static_cast<int>(d_->order[static_cast<size_t>(at)]);
    return compareFolded(bytes(item), key, folding().byteClass.data()) == 0 ? item : -1;
}

int PickList::firstStartingWith(const QString& text) const
{
    std::string key;
    if (size() == 0 || !foldedKey(text, key))
        return -1;
    d_->buildIndex();
    if (key.size() >= 2)
        d_->sortGroupOf(key);
    return d_->firstIn(d_->lowerBound(key), d_->prefixEnd(key));
}
