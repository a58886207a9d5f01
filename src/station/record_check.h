#pragma once
// What a result log record must hold before the line database takes it: the fields and values
// the result log format defines (see result_log.h). `import`, the spool and the delivery check
// every record here, so a line that is not a record is set aside and counted instead of being
// stored with empty fields.
#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

namespace quillark::station {

// Why `o` is not a result log record, or nullopt when it is one. Fields an older log lacks
// ("hint", "usb_location", ...) may be missing; a field that is there must have its type and
// one of its values.
std::optional<QString> record_problem(const QJsonObject& o);

// True for a record ID as record_id() makes it (64 lowercase hex digits).
bool is_record_id(const QString& id);

// "2 lines of LOG are not records: 7, 12" (line numbers from 1; the first 20 are listed).
QString not_records_text(const QString& file, const std::vector<qint64>& lines);

} // namespace quillark::station
