// The items of a combo box: a pick list. The items are kept as their
// Windows-1251 bytes, one buffer for the whole list (for a list read from a
// file, the very buffer it was read into), so a list of a million names
// costs little more than its file and is written back byte for byte. A copy
// shares the items until one of the two changes. Lookups ignoring letter
// case go through an index of the items, built when first needed and kept
// up to date by later additions and removals: the items grouped by their
// first two letters, each group sorted only once a lookup needs it.
#pragma once

#include "register/PackedLines.h"

#include <QAbstractListModel>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class PickList : public QAbstractListModel {
    Q_OBJECT
public:
    // What the drop-down shows of one item: longer items end in "…" there,
    // while the item itself stays whole.
    static constexpr int ShownLength = 256;

    explicit PickList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // Display: the item, cut to ShownLength characters. Edit: the whole item.
    QVariant data(const QModelIndex& index, int role) const override;

    int size() const { return d_->size(); }
    std::string_view bytes(int i) const { return d_->item(i); }
    QString text(int i) const;
    QStringList texts() const;

    // Replacing, adding and removing items. Texts must fit Windows-1251.
    void setTexts(const QStringList& items);
    // These lines as the items, shared with whoever else holds them until
    // the list changes.
    void setLines(std::shared_ptr<PackedLines> lines);
    void append(const QString& item);
    void remove(int i);
    void clear();
    // The same items as other, shared until either list changes.
    void assign(const PickList& other);

    // Every item followed by CR LF, in pieces.
    void writeLines(const std::function<void(std::string_view)>& sink) const;

    // The first item (in list order) equal to text, letter case ignored, or -1.
    int indexOf(const QString& text) const;
    // The first item (in list order) that begins with text, letter case
    // ignored, or -1.
    int firstStartingWith(const QString& text) const;

private:
    // text with letter case folded, as the items are compared; false when
    // text holds a character no item can hold.
    static bool foldedKey(const QString& text, std::string& key);
    struct Data {
        std::shared_ptr<PackedLines> lines = std::make_shared<PackedLines>();
        // Item numbers ordered by their letter-case-folded bytes, equal ones
        // in list order, and a tree of minima over blocks of that order: the
        // items that begin with a text are one run of the order, and the
        // tree (with the run's ends looked at item by item) gives the run's
        // first item. The order is made in two steps: the items are
        // put in groups by their first two folded bytes at once, and a group
        // is sorted only when a lookup of a longer text needs it.
        mutable std::vector<uint32_t> order;
        mutable std::vector<uint32_t> minima;
        mutable std::vector<uint32_t> groupStart; // group g is order[groupStart[g], groupStart[g + 1])
        mutable std::vector<bool> groupSorted;
        mutable bool indexed = false;

        std::string_view item(int i) const { return lines->at(static_cast<size_t>(i)); }
        int size() const { return static_cast<int>(lines->size()); }
        PackedLines& ownLines(); // copied first if shared
        void buildIndex() const;
        void sortGroupOf(std::string_view key) const; // the group of the key's first two bytes
        void buildMinima() const;
        void updateMinima(size_t fromBlock, size_t toBlock) const; // after those blocks' order changed
        int lowerBound(std::string_view key) const;
        int prefixEnd(std::string_view key) const;
        int firstIn(int from, int to) const; // least item number at sorted positions [from, to)
    };
    Data& writable(); // this list's own items, copied first if shared

    std::shared_ptr<Data> d_;
};
