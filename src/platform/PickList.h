// The items of a combo box: a pick list. The items are kept as their
// Windows-1251 bytes, one buffer for the whole list (for a list read from a
// file, the very buffer it was read into), so a list of a million names
// costs little more than its file and is written back byte for byte. A copy
// shares the items until one of the two changes. Lookups ignoring letter
// case go through an index of the items, built when first needed and kept
// up to date by later additions and removals, and refined along a typed
// text only as far as that text needs.
#pragma once

#include "register/store/PackedLines.h"

#include <QAbstractListModel>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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

    // The first item (in list order) equal to text, letter case ignored, or -1.
    int indexOf(const QString& text) const;
    // The first item (in list order) that begins with text, letter case
    // ignored, or -1.
    int firstStartingWith(const QString& text) const;

private:
    // The first item equal to text (whole) or beginning with it, case ignored.
    int firstMatching(const QString& text, bool whole) const;
    // text with letter case folded, as the items are compared; false when
    // text holds a character no item can hold.
    static bool foldedKey(const QString& text, std::string& key);
    struct Data {
        std::shared_ptr<PackedLines> lines = std::make_shared<PackedLines>();
        // Item numbers in an order refined only as far as lookups need it,
        // and a tree of minima over blocks of that order. A refined beginning
        // (a node) holds its items as one run of the order: first the items
        // that end there, then the others by their next folded byte, each
        // byte's items a run of their own, which is a node again once a
        // longer lookup refined it. Items inside a run that is not refined
        // stay in list order. So the items that begin with a text are one
        // run, and the tree (with the run's ends looked at item by item)
        // gives the run's first item. The first lookup refines the empty
        // beginning and every first byte at once; a longer lookup refines
        // only the nodes along its own text, in one pass over the bytes
        // that all of a node's items share and one pass to split them.
        mutable std::vector<uint32_t> order;
        mutable std::vector<uint32_t> minima;
        // The refined nodes below the first byte: (parent node << 8 | byte) -> node.
        mutable std::unordered_map<uint64_t, uint32_t> refinedNodes;
        mutable uint32_t nodeCount = 0;
        mutable bool indexed = false;

        std::string_view item(int i) const { return lines->at(static_cast<size_t>(i)); }
        std::string_view itemAt(size_t position) const { return item(static_cast<int>(order[position])); }
        int size() const { return static_cast<int>(lines->size()); }
        PackedLines& ownLines(); // copied first if shared
        void buildIndex() const;
        uint32_t refinedChild(uint32_t node, unsigned char byte) const; // or NotRefined
        // Refines the node at depth whose items are order[from, to), and the
        // nodes below it along the bytes they all share, levels deep at most.
        uint32_t refine(uint32_t parent, unsigned char byte, size_t from, size_t to, size_t depth, size_t levels) const;
        void splitByByte(size_t from, size_t to, size_t depth) const;
        // The run of the items that begin with key (folded), refining the
        // nodes on the way (key's own node too when refineEnd); returns how
        // much of key the run is known to begin with, less than all when
        // the run was too short to refine and must be looked through.
        size_t narrow(std::string_view key, bool refineEnd, size_t& from, size_t& to, uint32_t& node) const;
        int firstMatching(size_t from, size_t to, std::string_view key, bool whole) const;
        void leafRunOf(std::string_view item, size_t& from, size_t& to) const; // where an item with these bytes belongs
        size_t endOfEnded(size_t from, size_t to, size_t depth) const;
        void runOfByte(size_t& from, size_t& to, size_t depth, unsigned char byte) const;
        void buildMinima() const;
        void updateMinima(size_t fromBlock, size_t toBlock) const; // after those blocks' order changed
        int firstIn(size_t from, size_t to) const;                 // least item number at positions [from, to)
    };
    Data& writable(); // this list's own items, copied first if shared

    std::shared_ptr<Data> d_;
};
