/*
 * Keeps one directory per kind of saved file and builds the starting path of a save dialog from
 * it. remember() and load() fill the map, directory() reads it with the home directory as
 * fallback, and save() writes it back under the same group and keys.
 */
#include "app/save_directories.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <utility>

namespace quillark {

namespace {

const QString GROUP = QStringLiteral("last_save_directory");

// load() and save() both walk this table, so a kind without a row is not persisted, and a renamed
// key loses its stored directory.
constexpr std::pair<SaveKind, const char*> KEYS[] {
    { SaveKind::ActivityLog, "activity_log" },
    { SaveKind::RawLog, "raw_log" },
    { SaveKind::LogText, "log_text" },
    { SaveKind::RssiText, "rssi_text" },
};

} // namespace

QString SaveDirectories::directory(SaveKind kind) const
{
    const auto it = m_dirs.find(kind);
    // Checked on each use while the entry stays in the map, so a directory that reappears is used
    // again.
    if (it != m_dirs.end() && QFileInfo(it->second).isDir())
        return it->second;
    return QDir::homePath();
}

QString SaveDirectories::proposed_path(SaveKind kind, const QString& name) const
{
    if (name.isEmpty())
        return directory(kind);
    if (QFileInfo(name).isAbsolute())
        return name;
    return QDir(directory(kind)).filePath(name);
}

void SaveDirectories::remember(SaveKind kind, const QString& saved_path)
{
    m_dirs[kind] = QFileInfo(saved_path).absolutePath();
}

void SaveDirectories::load(QSettings& settings)
{
    settings.beginGroup(GROUP);
    for (const auto& [kind, key] : KEYS) {
        const QString dir = settings.value(QLatin1String(key)).toString();
        if (!dir.isEmpty())
            m_dirs[kind] = dir;
    }
    settings.endGroup();
}

void SaveDirectories::save(QSettings& settings) const
{
    settings.beginGroup(GROUP);
    for (const auto& [kind, key] : KEYS)
        if (const auto it = m_dirs.find(kind); it != m_dirs.end())
            settings.setValue(QLatin1String(key), it->second);
    settings.endGroup();
}

} // namespace quillark
