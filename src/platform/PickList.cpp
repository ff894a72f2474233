#include "platform/PickList.h"

#include "register/record/Cp1251.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <utility>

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
// The tree of minima has a leaf for each block of this many positions.
constexpr size_t MinimaBlock = 32;
// A run of the order no longer than this is looked through item by item
// rather than refined.
constexpr size_t FewItems = 64;
constexpr uint32_t NotRefined = UINT32_MAX;
size_t groupOf(std::string_view item, const unsigned char* cls)
{
    const size_t first = item.empty() ? 0 : cls[static_cast<unsigned char>(item[0])] + 1u;
    const size_t second = item.size() < 2 ? 0 : cls[static_cast<unsigned char>(item[1])] + 1u;
    return first * GroupsPerByte + second;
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
        size_t from = 0, to = 0;
        d.leafRunOf(d.item(row), from, to);
        d.order.insert(d.order.begin() + static_cast<std::ptrdiff_t>(to), static_cast<uint32_t>(row));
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
        size_t from = 0, to = 0;
        d.leafRunOf(d.item(i), from, to);
        d.order.erase(std::find(d.order.begin() + static_cast<std::ptrdiff_t>(from),
                                d.order.begin() + static_cast<std::ptrdiff_t>(to), static_cast<uint32_t>(i)));
        for (uint32_t& o : d.order)
            if (o > static_cast<uint32_t>(i))
                --o;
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
    // The empty beginning and every first byte refined at once: one pass
    // counts the items by their first two folded bytes (a missing byte
    // first), a second lays them out in list order.
    const unsigned char* cls = folding().byteClass.data();
    const size_t n = static_cast<size_t>(size());
    std::vector<uint32_t> next(GroupCount + 1, 0);
    for (size_t i = 0; i < n; ++i)
        ++next[groupOf(item(static_cast<int>(i)), cls) + 1];
    for (size_t g = 0; g < GroupCount; ++g)
        next[g + 1] += next[g];
    order.resize(n);
    for (size_t i = 0; i < n; ++i)
        order[next[groupOf(item(static_cast<int>(i)), cls)]++] = static_cast<uint32_t>(i);
    refinedNodes.clear();
    nodeCount = 1 + 256; // the empty beginning, then each first byte
    buildMinima();
    indexed = true;
}

uint32_t PickList::Data::refinedChild(uint32_t node, unsigned char byte) const
{
    if (node == 0)
        return 1u + byte;
    const auto it = refinedNodes.find(static_cast<uint64_t>(node) << 8 | byte);
    return it == refinedNodes.end() ? NotRefined : it->second;
}

size_t PickList::Data::endOfEnded(size_t from, size_t to, size_t depth) const
{
    const auto first = order.begin();
    return static_cast<size_t>(
        std::partition_point(first + static_cast<std::ptrdiff_t>(from), first + static_cast<std::ptrdiff_t>(to),
                             [&](uint32_t k) { return item(static_cast<int>(k)).size() == depth; }) -
        first);
}

void PickList::Data::runOfByte(size_t& from, size_t& to, size_t depth, unsigned char byte) const
{
    const unsigned char* cls = folding().byteClass.data();
    auto byteOf = [&](uint32_t k) { return cls[static_cast<unsigned char>(item(static_cast<int>(k))[depth])]; };
    const auto first = order.begin();
    const auto low =
        std::partition_point(first + static_cast<std::ptrdiff_t>(from), first + static_cast<std::ptrdiff_t>(to),
                             [&](uint32_t k) { return byteOf(k) < byte; });
    const auto high = std::partition_point(low, first + static_cast<std::ptrdiff_t>(to),
                                           [&](uint32_t k) { return byteOf(k) <= byte; });
    from = static_cast<size_t>(low - first);
    to = static_cast<size_t>(high - first);
}

uint32_t PickList::Data::refine(uint32_t parent, unsigned char byte, size_t from, size_t to, size_t depth,
                                size_t levels) const
{
    // How many bytes past depth all the items share, up to levels: the
    // nodes along them hold all the items in one run and need no moving.
    const unsigned char* cls = folding().byteClass.data();
    const std::string_view first = itemAt(from);
    size_t shared = std::min(levels, first.size() - depth);
    for (size_t k = from + 1; k < to && shared > 0; ++k) {
        const std::string_view other = itemAt(k);
        const size_t limit = std::min(shared, other.size() - depth);
        size_t same = 0;
        while (same < limit && cls[static_cast<unsigned char>(other[depth + same])] ==
                                   cls[static_cast<unsigned char>(first[depth + same])])
            ++same;
        shared = same;
    }
    auto add = [&](uint32_t above, unsigned char b) {
        const uint32_t node = nodeCount++;
        refinedNodes.emplace(static_cast<uint64_t>(above) << 8 | b, node);
        return node;
    };
    const uint32_t node = add(parent, byte);
    uint32_t below = node;
    for (size_t k = 0; k + 1 < std::min(shared + 1, levels); ++k)
        below = add(below, cls[static_cast<unsigned char>(first[depth + k])]);
    if (shared < levels)
        splitByByte(from, to, depth + shared);
    return node;
}

void PickList::Data::splitByByte(size_t from, size_t to, size_t depth) const
{
    // A counting pass by the byte at depth (the items that end there
    // first), then the items laid out again, each part in list order. Fresh
    // memory costs as much as a pass here, so a run of most of the list is
    // not copied: its items are found again by a pass through the whole
    // list, which reads the items front to back too.
    const unsigned char* cls = folding().byteClass.data();
    auto partOf = [&](std::string_view it) {
        return it.size() == depth ? size_t{0} : 1u + cls[static_cast<unsigned char>(it[depth])];
    };
    std::array<size_t, 257> next{};
    for (size_t k = from; k < to; ++k)
        ++next[partOf(itemAt(k))];
    if (std::find(next.begin(), next.end(), to - from) != next.end())
        return; // one part holds them all
    for (size_t c = 0, at = from; c < next.size(); ++c)
        at += std::exchange(next[c], at);
    if ((to - from) * 4 < order.size()) {
        const std::vector<uint32_t> run(order.begin() + static_cast<std::ptrdiff_t>(from),
                                        order.begin() + static_cast<std::ptrdiff_t>(to));
        for (uint32_t k : run)
            order[next[partOf(item(static_cast<int>(k)))]++] = k;
    } else {
        // The run's items are those that begin with its first item's first
        // depth bytes, letters folded.
        std::string beginning(itemAt(from).substr(0, depth));
        for (char& c : beginning)
            c = static_cast<char>(cls[static_cast<unsigned char>(c)]);
        for (size_t i = 0; i < static_cast<size_t>(size()); ++i) {
            const std::string_view it = item(static_cast<int>(i));
            if (it.size() >= depth && compareFolded(it.substr(0, depth), beginning, cls) == 0)
                order[next[partOf(it)]++] = static_cast<uint32_t>(i);
        }
    }
    updateMinima(from / MinimaBlock, (to - 1) / MinimaBlock + 1);
}

size_t PickList::Data::narrow(std::string_view key, bool refineEnd, size_t& from, size_t& to, uint32_t& node) const
{
    // Down the nodes along key, refining those it needs; stops early when
    // the run is empty or too short to be worth refining.
    from = 0;
    to = order.size();
    node = 0;
    uint32_t parent = 0;
    for (size_t depth = 0;; ++depth) {
        if (from == to || (depth == key.size() && !refineEnd))
            return depth;
        if (node == NotRefined) {
            if (to - from <= FewItems)
                return depth;
            node = refine(parent, static_cast<unsigned char>(key[depth - 1]), from, to, depth,
                          key.size() + (refineEnd ? 1 : 0) - depth);
        }
        if (depth == key.size())
            return depth;
        from = endOfEnded(from, to, depth);
        runOfByte(from, to, depth, static_cast<unsigned char>(key[depth]));
        parent = node;
        node = refinedChild(node, static_cast<unsigned char>(key[depth]));
    }
}

void PickList::Data::leafRunOf(std::string_view it, size_t& from, size_t& to) const
{
    const unsigned char* cls = folding().byteClass.data();
    from = 0;
    to = order.size();
    uint32_t node = 0;
    for (size_t depth = 0;; ++depth) {
        const size_t ended = endOfEnded(from, to, depth);
        if (it.size() == depth) {
            to = ended;
            return;
        }
        from = ended;
        const unsigned char byte = cls[static_cast<unsigned char>(it[depth])];
        runOfByte(from, to, depth, byte);
        node = refinedChild(node, byte);
        if (node == NotRefined)
            return;
    }
}

int PickList::Data::firstMatching(size_t from, size_t to, std::string_view key, bool whole) const
{
    const unsigned char* cls = folding().byteClass.data();
    uint32_t least = UINT32_MAX;
    for (size_t k = from; k < to; ++k) {
        const std::string_view it = itemAt(k);
        if (compareFolded(whole ? it : it.substr(0, std::min(it.size(), key.size())), key, cls) == 0)
            least = std::min(least, order[k]);
    }
    return least == UINT32_MAX ? -1 : static_cast<int>(least);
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

int PickList::Data::firstIn(size_t from, size_t to) const
{
    uint32_t least = UINT32_MAX;
    auto scan = [&](size_t a, size_t b) {
        for (size_t k = a; k < b; ++k)
            least = std::min(least, order[k]);
    };
    // The whole blocks inside the range through the tree, the ends item by item.
    const size_t wholeFrom = (from + MinimaBlock - 1) / MinimaBlock;
    const size_t wholeTo = to / MinimaBlock;
    if (wholeFrom >= wholeTo) {
        scan(from, to);
    } else {
        scan(from, wholeFrom * MinimaBlock);
        scan(wholeTo * MinimaBlock, to);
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

int PickList::indexOf(const QString& text) const { return firstMatching(text, true); }

int PickList::firstStartingWith(const QString& text) const { return firstMatching(text, false); }

int PickList::firstMatching(const QString& text, bool whole) const
{
    std::string key;
    if (size() == 0 || !foldedKey(text, key))
        return -1;
    d_->buildIndex();
    size_t from = 0, to = 0;
    uint32_t node = 0;
    // Narrowed down the whole key: the run is the answer (for a whole match,
    // only the items that end there).
    if (d_->narrow(key, whole, from, to, node) == key.size() && (!whole || node != NotRefined))
        return d_->firstIn(from, whole ? d_->endOfEnded(from, to, key.size()) : to);
    return d_->firstMatching(from, to, key, whole);
}
