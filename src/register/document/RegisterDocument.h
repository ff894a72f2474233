// The register's three files from reading to saving: which of them were read
// completely (only those may be replaced), what each held when it was last
// read or written, the previous version kept at each save, and the check
// made before any of them is replaced. The window asks it and shows its
// messages; it never decides on its own whether a file may be written.
#pragma once

#include "register/files/Files.h"
#include "register/document/Merge.h"
#include "register/store/PackedLines.h"
#include "register/store/RecordEdit.h"
#include "register/store/RecordStore.h"
#include "register/history/RegisterHistory.h"
#include "register/store/RegisterStore.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class RegisterDocument : public RegisterParts {
public:

    struct FileState {
        QString path;
        // Its whole content is what the program holds (a file that was not
        // there counts: it held nothing).
        bool read = false;
        QString notRead;             // why it was not read; empty when it was
        FileFingerprint fingerprint; // of the bytes last read or written (exists false: there was no file)
        RecordStore::Snapshot base;  // the register file: the lines last read or written
        // A pick list's file: the lines last read or written (null: none),
        // shared with the list read from it until the list changes.
        std::shared_ptr<const PackedLines> items;
        HiddenTail hiddenTail;     // a byte 0 hid the rest of the file when it was read
        QString original;          // where such a file is kept whole before it is first replaced
        bool originalKept = false; // it is kept there: later saves leave it
    };

    explicit RegisterDocument(RecordStore& records);

    // Names the three files (the register file, reached through a symbolic
    // link, by the file the link names now); nothing is read.
    void setFiles(const QString& registerFile, const QString& typesFile, const QString& namesFile);
    const FileState& file(Part part) const { return files_[part]; }
    const QString& path(Part part) const { return files_[part].path; }

    // Start-up: reads each of the files that exists, in order, the register
    // into the store and each pick list's lines to pickList(); the document
    // keeps the same lines as what the file held. The first failure is
    // recorded for that file and the ones after it, which are not read, and
    // thrown (FileError). Reading writes nothing: the command line reads a
    // register this way too.
    void load(const std::function<void(Part, std::shared_ptr<PackedLines>)>& pickList);

    // Reads another register file into the store; it becomes the register
    // file. On failure nothing changes. Throws FileError.
    void open(const QString& path);

    // After a load or an open, with the save turn held: a register file
    // changed while no copy watched (or a save stopped before its history
    // entry was settled) is told to the history.
    void catchUpHistory();

    // The check made before a file is replaced: empty when it may be, else
    // the reason it may not, for the user.
    QString whyNotReplace(const QString& path) const;

    // Whether the register file changed on disk since it was last read or
    // written (size and time first, the bytes hashed only when those differ):
    // null when it did not (or it was never read: a save leaves it alone).
    // Else the file now merged with the register in memory. A file that can
    // no longer be read throws FileError; nothing has changed then.
    std::unique_ptr<OutsideChange> checkOutside();
    // The merged lines are in the store now: the file as the check read it
    // becomes what was last read, so a later check sees no change until the
    // file changes again.
    void mergedIn(const OutsideChange& change);

    // What a file was last known to hold (see KnownContent).
    using Known = KnownContent;
    Known lastKnown(Part part) const;
    void setLastKnown(Part part, Known known);

    // A pick list's file was emptied by another program while the list here
    // holds items (far more likely a failed copy than a wish to delete them all).
    bool pickListEmptiedOutside(Part part, const QStringList& items);

    // A pick list with the changes made to its file since it was last read
    // or written merged in (items added on either side kept, items deleted on
    // either side gone); the items as given when the file did not change.
    // The file as read becomes what was last read. A file that can no longer
    // be read throws FileError.
    QStringList pickListWithOutside(Part part, const QStringList& items);

    // What each of the three files was last known to hold, for watching them.
    const FileFingerprint& knownFingerprint(Part part) const { return files_[part].fingerprint; }

    // Writes the register and both pick lists, except those that may not be
    // replaced, and those that already hold the bytes to be written (their
    // backups keep the version before). Returns the message that names what
    // was left alone and why, empty when all was written. A failed write
    // throws FileError; the files before it stay written.
    QString save(const QStringList& types, const QStringList& names);

    // Writes the register to another file. When the register file was not
    // read, the new file becomes the register file. Returns the message for
    // a file left alone (see save). Throws FileError.
    QString saveAs(const QString& path);

    // Writes a pick list's items, as save writes them. Returns the message
    // for a file left alone (see save). Throws FileError.
    QString savePickList(Part part, const QStringList& items);
    // Writes a pick list's bytes exactly as given. Returns the message for a
    // file left alone (see save). Throws FileError.
    QString savePickListBytes(Part part, std::string_view bytes);

    // What the user should be told after a load, an open or a save (a byte 0
    // that hid the rest of a file, a history that could not be written);
    // each is given once.
    QStringList takeNotices();

    // Every file is read through this; tests put failures in.
    using Reader = std::function<FileBytes(const QString&)>;
    void setReader(Reader reader) { reader_ = std::move(reader); }

private:
    FileBytes readBytes(const QString& path);
    // The register file's bytes; a register larger than the store can hold
    // is refused here as a file error (shown as `shown`), before its bytes
    // are hashed or split.
    FileBytes readRegisterBytes(const QString& file, const QString& shown);
    void noteRead(FileState& s, const QString& path, const FileBytes& read);
    void tellHiddenTail(const FileState& s);
    // Before a file is replaced: keeps the whole of a file a byte 0 cut
    // short, once, and tells which backup the replace makes.
    Backup backupFor(FileState& s);
    // remember() records in the file's state what it holds now.
    void written(const QString& path, const FileFingerprint& fp, const std::function<void(FileState&)>& remember);
    QString leftAlone(const QStringList& reasons) const;
    // Writes the items to the pick list's file, each line followed by CR LF.
    void writePickList(FileState& s, const QStringList& items);
    // The register's history ("<register>.history"): each save, and changes
    // made by another program when they are seen. A journal that cannot be
    // written is told through the notices and never fails the save.
    void journal(const QString& registerPath, const HistoryEntry& entry, HistoryFlush flush = HistoryFlush::Now);
    // The entry of a save that turns `before` (the file `was`) into the
    // store, as pending, its "after" still to come; none when the file is
    // new (its history begins with it).
    std::optional<HistoryEntry> saveEntry(const RecordStore::Snapshot& before, const FileFingerprint& was);
    // Writes the store to the register file with the save's entry: pending
    // just before the replace, the save's own once the file is in place;
    // none when the file's bytes stay the same.
    FileFingerprint writeRegister(const QString& path, Backup backup, std::optional<HistoryEntry> entry);
    // The journal ends in a pending entry (`last`): a save stopped between
    // its replace and its entry. With the save turn held, a pending entry
    // whose file is in place is recorded as the save it was (true); one
    // whose file is not there did not happen (false).
    bool settlePendingSave(const QString& registerPath, const HistoryEntry& last, const FileSum& nowSum);
    void journalUnseen(HistoryKind kind, const QString& registerPath, const LineViews& now, const FileSum& nowSum,
                       const std::vector<KnownVersion>& atHand);
    // The same once the journal is known to lack the version: the journal
    // read and the entry written.
    void journalUnseenEntry(HistoryKind kind, const QString& registerPath, const LineViews& now, const FileSum& nowSum,
                            const std::vector<KnownVersion>& atHand);

    RecordStore& records_;
    std::array<FileState, PartCount> files_;
    QStringList notices_;
    Reader reader_;
};

// A pick list's items as the lines of its file, in Windows-1251. Every file
// of a pick list is written from these, each line followed by CR LF.
std::vector<std::string> PickListLines(const QStringList& items);
// A pick list's items with what was added and deleted elsewhere merged in:
// base is the list as last known (null: none), theirs its file's bytes now.
QStringList MergedPickList(const PackedLines* base, const QStringList& items, std::string_view theirs);
