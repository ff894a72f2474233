// A register kept in memory, for the session's table tests: the same save
// protocol without a disk. A shelf holds the three parts as bytes, the turn
// and who has the register open; every copy of the program started on it
// gets a store of its own over the same shelf, and "another program" writes
// a part by putting bytes on the shelf.
#pragma once

#include "register/store/RegisterStore.h"

#include <QObject>

#include <array>
#include <memory>
#include <optional>
#include <string>

class MemoryShelf : public QObject {
    Q_OBJECT
public:
    struct Part {
        bool exists = false;
        std::string bytes;
        qint64 revision = 0; // moves on with every write
    };
    std::array<Part, RegisterParts::PartCount> parts;
    std::map<QString, std::string> elsewhere; // written under another name

    // Another program writes (or deletes, with nullopt) a part.
    void put(RegisterParts::Part part, std::optional<std::string> bytes);
    // What a part is now, as a store compares it with what it knew.
    FileFingerprint version(RegisterParts::Part part) const;

    // The turn: which store holds it (null: free), and since when.
    const void* turnHolder = nullptr;
    LockHolder turnHeldBy;
    int openCopies = 0;

signals:
    void changed(int part);
};

class MemoryRegisterStore : public RegisterStore {
    Q_OBJECT
public:
    MemoryRegisterStore(RecordStore& records, std::shared_ptr<MemoryShelf> shelf, QString copyName);
    ~MemoryRegisterStore() override;

    QString path(Part part) const override;
    void load(const std::function<void(Part, std::shared_ptr<PackedLines>)>& pickList) override;
    void open(const QString& path) override;
    std::vector<LockHolder> openHere() override;
    void catchUpHistory() override {}
    const std::vector<HistoryEntry>& historyEntries(QString&) override { return history_; }
    QStringList takeNotices() override { return {}; }
    std::unique_ptr<Turn> turn(const QString& path = {}) override;
    bool changedElsewhere(Part part) const override;
    std::unique_ptr<OutsideChange> outsideChange() override;
    bool changedSince(const OutsideChange& change) const override;
    void mergedIn(const OutsideChange& change) override;
    KnownContent lastKnown(Part part) const override { return known_[part]; }
    void setLastKnown(Part part, KnownContent known) override { known_[part] = std::move(known); }
    bool pickListEmptied(Part part, const QStringList& items) override;
    void keepOverEmptied(Part part) override;
    QStringList pickListWithOutside(Part part, const QStringList& items) override;
    QString write(const QStringList& types, const QStringList& names, const LastLook& lastLook) override;
    QString writePickLists(const PickListContent& types, const PickListContent& names) override;
    bool isPart(const QString& path, Part part) const override { return path == this->path(part); }
    QString writeAs(const QString& path) override;

private:
    friend class MemoryTurn;
    void writePart(Part part, std::string bytes);

    std::shared_ptr<MemoryShelf> shelf_;
    QString copyName_;
    std::array<KnownContent, PartCount> known_;
    bool open_ = false;
    std::vector<HistoryEntry> history_; // none kept
};
