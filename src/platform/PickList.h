// The items of a combo box: a pick list. The items are kept as their
// Windows-1251 bytes, one buffer for the whole list, so a list of a million
// names costs little more than its file and is written back byte for byte.
// A copy shares the items until one of the two changes. Lookups ignoring
// letter case go through a sorted index of the items, built when first
// needed and kept up to date by later additions and removals.
#pragma once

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

    int size() const { return static_cast<int>(d_->starts.size()) - 1; }
    std::string_view bytes(int i) const { return d_->item(i); }
    QString text(int i) const;
    QStringList texts() const;

    // Replacing, adding and removing items. Texts must fit Windows-1251.
    void setTexts(const QStringList& items);
    // One item per line of a file's bytes (CR LF, lone CR or lone LF).
    void setLines(std::string_view fileBytes);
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
        std::string bytes;
        std::vector<uint64_t> starts{0}; // item i is bytes[starts[i], starts[i + 1])
        // Item numbers sorted by their letter-case-folded bytes, equal ones in
        // list order, and a tree of minima over that order: the items that
        // begin with a text are one run of the order, and the tree gives the
        // run's first item.
        mutable std::vector<uint32_t> order;
        mutable std::vector<uint32_t> minima;
        mutable bool indexed = false;

        std::string_view item(int i) const
        {
            const auto b = starts[static_cast<size_t>(i)];
            return {bytes.data() + b, static_cast<size_t>(starts[static_cast<size_t>(i) + 1] - b)};
        }
        int size() const { return static_cast<int>(starts.size()) - 1; }
        void buildIndex() const;
        void buildMinima() const;
        int lowerBound(std::string_view key) const;
        int prefixEnd(std::string_view key) const;
        int firstIn(int from, int to) const; // least item number at sorted positions [from, to)
    };
    Data& writable(); // this list's own items, copied first if shared

    std::shared_ptr<Data> d_;
};
