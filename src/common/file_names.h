#pragma once
// File names that are bytes. On Unix a file name is a string of bytes in no particular
// encoding, and one that is not valid UTF-8 must still name the same file: Qt turns such bytes
// into U+FFFD when it makes text of them, after which no call finds the file again. These
// helpers keep every byte: the text form holds each byte that is not part of valid UTF-8 as
// the lone surrogate U+DC80 + byte (which no real text contains), and the file is opened,
// created or written by the original bytes. Names that are valid UTF-8 are ordinary text.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace quillark {

// A name given as bytes (a command-line argument) as text that keeps every byte.
QString file_name_from_bytes(const QByteArray& bytes);
// The bytes a name from file_name_from_bytes stands for (UTF-8 for ordinary text).
QByteArray file_name_to_bytes(const QString& name);

// Opens `file` (which should have no name yet) on the file `name` stands for. Ordinary names
// go through QFile as usual; others are opened by their bytes. Read-only and write-only
// (created, or emptied once known to be a regular file; see output_file.h) are supported. False on failure, with errno set for a byte-name open and
// the reason in `file.errorString()` otherwise.
bool open_file_by_name(QFile& file, const QString& name, QIODevice::OpenMode mode);

// Creates the directory `name` stands for and its missing parents. True when it exists after.
bool make_directory_path(const QString& name);

// Writes `bytes` to the file `name` stands for, beside it first and then renamed over it, so
// a failure leaves an older file whole. An empty result, or the reason it failed.
QString save_file_by_name(const QString& name, const QByteArray& bytes);

} // namespace quillark
