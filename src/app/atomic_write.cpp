/*
 * Both public writers pass their bytes to one helper and differ only in the open mode; each step
 * that fails there ends in a FileWriteError.
 */
#include "app/atomic_write.h"

#include <QSaveFile>

namespace quillark {

namespace {

void write(const QString& path, const QByteArray& bytes, QIODevice::OpenMode extra)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | extra))
        throw FileWriteError(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // The reason is copied before the cancel, so that cancelling cannot change it.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileWriteError(reason);
    }
    if (!file.commit())
        throw FileWriteError(file.errorString());
}

} // namespace

void write_file_atomically(const QString& path, const QByteArray& bytes)
{
    write(path, bytes, {});
}

void write_text_file_atomically(const QString& path, const QString& text)
{
    write(path, text.toUtf8(), QIODevice::Text);
}

} // namespace quillark
