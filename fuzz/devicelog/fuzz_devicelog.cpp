// Decodes and renders arbitrary bytes. Besides the sanitizers it checks what every caller
// relies on: the rendering of a non-empty result has one title line per entry, only the last
// entry may report a cut-short header, the views agree with the entries, a list rebuilt entry
// by entry equals the decoded one and renders the same, and the streamed text is the rendering.
#include "devicelog/device_log.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const quillark::LogEntries entries = quillark::decode_log(bytes);
    const QString text = quillark::log_to_string(entries);
    if (entries.empty()) {
        if (text != QLatin1String("No log found"))
            std::abort();
        return 0;
    }
    // Each record needs at least its 8-byte header, a cut-short one at least 1 byte.
    if (entries.size() > size / 8 + 1)
        std::abort();
    for (size_t i = 0; i + 1 < entries.size(); ++i)
        if (!entries[i].timestamp)
            std::abort();
    if (text.count(QLatin1String("====")) < qsizetype(2 * entries.size()))
        std::abort();
    quillark::LogEntries rebuilt;
    for (size_t i = 0; i < entries.size(); ++i) {
        const quillark::LogEntry e = entries[i];
        if (entries.view(i).to_entry() != e)
            std::abort();
        rebuilt.push_back(e);
    }
    if (rebuilt != entries || quillark::log_to_string(rebuilt) != text)
        std::abort();
    QByteArray streamed;
    quillark::write_log_text(bytes, [&streamed](QByteArrayView piece) {
        streamed.append(piece.data(), piece.size());
        return true;
    });
    if (streamed != text.toUtf8())
        std::abort();
    return 0;
}
