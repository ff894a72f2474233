// The register kept as three files in a folder: the register file and the
// two pick lists, Windows-1251 text. Its save turn is "<register>.saving"
// beside the register, its open lock "<register>.lock", its history
// "<register>.history"; its watch is a file watcher that knows our own
// writes. What each file was last known to hold lives in the document.
#pragma once

#include "register/document/RegisterDocument.h"
#include "register/files/RegisterLock.h"
#include "register/store/RegisterStore.h"

#include <QStringList>

#include <memory>

class FileWatcher;

// The save turn of a file: its "<file>.saving" lock, taken by every copy
// that writes it.
std::unique_ptr<RegisterStore::Turn> FileSaveTurn(const QString& path);

class FileRegisterStore : public RegisterStore {
    Q_OBJECT
public:
    // Names the three files; nothing is read.
    FileRegisterStore(RecordStore& records, const QString& registerFile, const QString& typesFile,
                      const QString& namesFile, QObject* parent = nullptr);
    ~FileRegisterStore() override;

    QString path(Part part) const override { return document_.path(part); }
    void load(const std::function<void(Part, std::shared_ptr<PackedLines>)>& pickList) override;
    void open(const QString& path) override;
    std::vector<LockHolder> openHere() override;
    void catchUpHistory() override { document_.catchUpHistory(); }
    const std::vector<HistoryEntry>& historyEntries(QString& error) override;
    QStringList takeNotices() override { return document_.takeNotices(); }

    std::unique_ptr<Turn> turn(const QString& path = {}) override;

    bool changedElsewhere(Part part) const override;
    std::unique_ptr<OutsideChange> outsideChange() override { return document_.checkOutside(); }
    bool changedSince(const OutsideChange& change) const override;
    void mergedIn(const OutsideChange& change) override;
    KnownContent lastKnown(Part part) const override { return document_.lastKnown(part); }
    void setLastKnown(Part part, KnownContent known) override;
    bool pickListEmptied(Part part, const QStringList& items) override;
    void keepOverEmptied(Part part) override;
    QStringList pickListWithOutside(Part part, const QStringList& items) override;

    QString write(const QStringList& types, const QStringList& names, const LastLook& lastLook) override;
    QString writePickLists(const PickListContent& types, const PickListContent& names) override;
    bool isPart(const QString& path, Part part) const override;
    QString writeAs(const QString& path) override;

    // The files' own state, for what only a folder of files has (the tests'
    // failing reader, the history beside the register).
    RegisterDocument& document() { return document_; }
    const RegisterDocument& document() const { return document_; }

private:
    // The watcher knows what each file holds now, after our own reads and
    // writes, so that they are never taken for another program's.
    void watchFiles();

    RegisterDocument document_;
    FileWatcher* watcher_;
    QStringList watched_;
    JournalReader journal_; // "<register>.history", read on as it grows
    std::unique_ptr<RegisterLock> openLock_;
};
