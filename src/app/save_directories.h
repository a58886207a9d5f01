#pragma once
// Where the save and export dialogs start: in the directory the user last saved that kind of
// file to, else in the home directory, never in the program's working directory. Kept in the
// settings store beside the window's other settings.
#include <QString>
#include <map>

class QSettings;

namespace quillark {

enum class SaveKind {
    ActivityLog, // activity exports
    RawLog, // raw device log copies
    LogText, // decoded log exports
    RssiText, // RSSI value lists
};

class SaveDirectories {
public:
    // Where a dialog proposing `name` starts: an absolute `name` stays as it is; a bare name is
    // put in the kind's last directory, or the home directory while there is none (or it is
    // gone); no name at all gives that directory alone.
    QString proposed_path(SaveKind kind, const QString& name) const;
    // The directory of a file the user chose to save `kind` to.
    void remember(SaveKind kind, const QString& saved_path);

    void load(QSettings& settings);
    void save(QSettings& settings) const;

private:
    QString directory(SaveKind kind) const;
    std::map<SaveKind, QString> m_dirs;
};

} // namespace quillark
