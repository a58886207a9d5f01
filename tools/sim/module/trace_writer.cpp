/*
 * Appends trace events to a file as compact JSON, one object per line. open() must come first for
 * write() to have an effect, and the destructor closes the file.
 */
#include "trace_writer.h"

#include "common/file_names.h"

#include <QJsonDocument>
#include <stdexcept>

namespace quillark::sim {

TraceWriter::~TraceWriter()
{
    if (m_file)
        std::fclose(m_file);
}

void TraceWriter::open(const QString& path)
{
    // Mode "w" empties an existing file; "e" closes the descriptor on exec.
    m_file = std::fopen(file_name_to_bytes(path).constData(), "we");
    if (!m_file)
        throw std::runtime_error("cannot create trace file " + path.toStdString());
}

void TraceWriter::write(std::chrono::steady_clock::time_point when, const QString& event, QJsonObject fields)
{
    if (!m_file)
        return;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    // Inserted last, so these replace caller fields of the same name. 1234567 µs becomes 1234.567.
    fields.insert("t_ms", double(us) / 1000.0);
    fields.insert("event", event);
    const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), m_file);
    // Each line is complete on disk at once: tests read the trace while the device runs.
    std::fflush(m_file);
}

} // namespace quillark::sim
