#include "station_view.h"

#include "common/platform/terminal.h"
#include "common/terminal_text.h"

#include <QDateTime>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace quillark::station {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(250);

// The flush hands over each line or table at once; otherwise stdout to a pipe or file would hold
// output back until its buffer filled.
void write_out(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Minutes are not split into hours: 125 s gives "02:05" and 3700 s gives "61:40".
QString clock_text(Clock::duration d)
{
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Table lines longer than the terminal would wrap, and the redraw would then climb too few lines.
QString fit(const QString& line)
{
    const int columns = platform::terminal_columns(platform::StandardStream::Output);
    if (columns < 20)
        return line;
    return line.left(columns - 1);
}

QString now_text()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Rounds down, so 100 appears only once done reaches total. A total of zero counts as complete,
// which also avoids dividing by zero.
int percent(qint64 done, qint64 total)
{
    return total > 0 ? int(done * 100 / total) : 100;
}

// These strings are the "event" values of the JSON output, so renaming one changes what its
// readers see.
const char* kind_name(StationEvent::Kind k)
{
    switch (k) {
    case StationEvent::Kind::Started:
        return "started";
    case StationEvent::Kind::State:
        return "state";
    case StationEvent::Kind::Identity:
        return "identity";
    case StationEvent::Kind::Progress:
        return "progress";
    case StationEvent::Kind::Finished:
        return "finished";
    case StationEvent::Kind::PortGone:
        return "port_gone";
    case StationEvent::Kind::Notice:
        return "notice";
    case StationEvent::Kind::Duplicate:
        return "duplicate";
    }
    return "";
}

} // namespace

StationView::StationView(ViewMode mode)
    : m_mode(mode)
{
}

int StationView::in_progress() const
{
    int n = 0;
    for (const auto& [port, r] : m_rows)
        n += r.active ? 1 : 0;
    return n;
}

// Finds or creates the port's row. A new port enters m_order and m_rows together, which is why
// tick() can use at() for every port in m_order. The returned reference survives later insertions,
// because map nodes do not move.
StationView::Row& StationView::row(const QString& port)
{
    auto it = m_rows.find(port);
    if (it == m_rows.end()) {
        m_order.push_back(port);
        it = m_rows.emplace(port, Row {}).first;
    }
    return it->second;
}

// Lines carry what modules said (identities, versions, failure texts): a control character in
// them must neither break the one-line-per-event output nor drive the terminal.
void StationView::line(const QString& text)
{
    const QString shown = visible_controls(text);
    // Live text must wait for tick(): written directly, it would land below the table and upset
    // the count of lines to climb.
    if (m_mode == ViewMode::Live) {
        m_pending.push_back(shown);
        m_dirty = true;
    } else {
        write_out((now_text() + QLatin1Char(' ') + shown + QLatin1Char('\n')).toUtf8());
    }
}

// Needs no control-character filter like line(), because the JSON dump escapes control characters,
// newlines included, inside strings.
void StationView::json(const QByteArray& object)
{
    write_out(object + '\n');
}

void StationView::notice(const QString& text)
{
    if (m_mode == ViewMode::Json) {
        nlohmann::ordered_json j;
        j["event"] = "notice";
        j["time"] = utc_text(QDateTime::currentDateTimeUtc()).toStdString();
        j["text"] = text.toStdString();
        json(QByteArray::fromStdString(j.dump()));
        return;
    }
    line(text);
    tick(true);
}

void StationView::on_event(const StationEvent& e)
{
    Row& r = row(e.port);
    switch (e.kind) {
    case StationEvent::Kind::Started:
        // A fresh Row drops the previous module's ID, duplicate mark, byte counts, last quarter
        // and free flag. The port keeps its place in the table, since m_order is untouched.
        r = Row {};
        r.active = true;
        r.started = Clock::now();
        if (m_mode == ViewMode::Plain)
            line(e.port + QStringLiteral(" attempt started"));
        break;
    case StationEvent::Kind::State:
        r.state = e.state;
        if (m_mode == ViewMode::Plain)
            line(e.port + QLatin1Char(' ') + state_name(e.state));
        break;
    case StationEvent::Kind::Identity:
        r.module_id = e.module_id;
        r.duplicate = e.duplicate;
        if (m_mode != ViewMode::Json) {
            line(QStringLiteral("%1 module ID %2, registration code %3, bootloader %4%5")
                     .arg(e.port, e.module_id, e.registration_code, e.bootloader_version,
                         e.duplicate ? QStringLiteral(" -- DUPLICATE: this module ID was programmed before")
                                     : QString()));
        }
        break;
    case StationEvent::Kind::Progress: {
        r.done_bytes = e.done_bytes;
        r.total_bytes = e.total_bytes;
        // Progress events are thinned to one line per quarter: 300 of 1000 bytes is 30 percent,
        // quarter 1, printed as 25%. The next line comes at 50 percent, or earlier if the figure
        // falls back into a lower quarter.
        const int quarter = percent(e.done_bytes, e.total_bytes) / 25;
        if (m_mode == ViewMode::Plain && quarter != r.last_quarter) {
            r.last_quarter = quarter;
            line(QStringLiteral("%1 programming %2%").arg(e.port).arg(quarter * 25));
        }
        break;
    }
    case StationEvent::Kind::Finished: {
        r.state = e.state;
        r.active = false;
        r.ended = Clock::now();
        // Any final state other than Done and Abandoned counts as failed.
        if (e.state == PortState::Done)
            ++m_done;
        else if (e.state == PortState::Abandoned)
            ++m_abandoned;
        else
            ++m_failed;
        if (m_mode != ViewMode::Json) {
            // A Finished event must carry a record; it is dereferenced here and again in the JSON
            // branch.
            const ModuleRecord& rec = *e.record;
            const QString id = rec.module_id.isEmpty() ? QStringLiteral("(no module ID)") : rec.module_id;
            QString text = QStringLiteral("%1 %2 %3 in %4")
                               .arg(e.port, id, state_name(e.state), clock_text(r.ended - r.started));
            if (rec.duplicate)
                text += QStringLiteral(" (DUPLICATE module ID)");
            if (!rec.error.isEmpty())
                text += QStringLiteral(": ") + rec.error.trimmed();
            line(text);
            if (!rec.hint.isEmpty())
                line(rec.hint);
        }
        break;
    }
    case StationEvent::Kind::Duplicate:
        r.duplicate = true;
        if (m_mode != ViewMode::Json) {
            line(QStringLiteral("%1 module ID %2 -- DUPLICATE: the same module ID is at %3")
                     .arg(e.port, e.module_id, e.text));
        }
        break;
    case StationEvent::Kind::PortGone:
        // The old module's values stay in the row, but render_row() hides them while free is set,
        // until Started resets the row.
        r.free = true;
        r.active = false;
        if (m_mode == ViewMode::Plain)
            line(e.port + QStringLiteral(" unplugged, free for the next module"));
        break;
    case StationEvent::Kind::Notice:
        notice(e.text);
        // notice() does its own output in every mode, so returning here prevents a second JSON
        // object for the same event.
        return;
    }

    if (m_mode == ViewMode::Json) {
        nlohmann::ordered_json j;
        j["event"] = kind_name(e.kind);
        j["time"] = utc_text(QDateTime::currentDateTimeUtc()).toStdString();
        j["port"] = e.port.toStdString();
        switch (e.kind) {
        case StationEvent::Kind::State:
            j["state"] = state_name(e.state).toStdString();
            break;
        case StationEvent::Kind::Identity:
            j["module_id"] = e.module_id.toStdString();
            j["registration_code"] = e.registration_code.toStdString();
            j["bootloader_version"] = e.bootloader_version.toStdString();
            j["duplicate"] = e.duplicate;
            break;
        case StationEvent::Kind::Progress:
            j["image"] = e.image;
            j["done_bytes"] = e.done_bytes;
            j["total_bytes"] = e.total_bytes;
            break;
        case StationEvent::Kind::Finished:
            j["state"] = state_name(e.state).toStdString();
            // Parsed back so that the record nests as an object instead of appearing as a quoted
            // string.
            j["record"] = nlohmann::ordered_json::parse(to_json_line(*e.record).toStdString());
            break;
        case StationEvent::Kind::Duplicate:
            j["module_id"] = e.module_id.toStdString();
            j["also_at"] = e.text.toStdString();
            break;
        default:
            break;
        }
        // Indent -1 keeps the object on one line, and the replace handler substitutes invalid
        // UTF-8 where dump() would otherwise throw.
        json(QByteArray::fromStdString(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
        return;
    }
    m_dirty = true;
    // Finished and Identity show at once; other changes stay marked dirty until a redraw is due.
    tick(e.kind == StationEvent::Kind::Finished || e.kind == StationEvent::Kind::Identity);
}

QString StationView::render_row(const QString& port, const Row& r) const
{
    constexpr int bar = 24;
    QString state = r.free ? QStringLiteral("waiting") : state_name(r.state);
    QString progress;
    if (r.total_bytes > 0 && !r.free) {
        const int p = percent(r.done_bytes, r.total_bytes);
        // At 50 percent, 12 of the 24 cells are filled.
        const int filled = p * bar / 100;
        progress = QStringLiteral("[%1%2] %3%")
                       .arg(QString(filled, QLatin1Char('#')), QString(bar - filled, QLatin1Char('-')))
                       .arg(p, 3);
    } else {
        // The blank is as wide as a drawn bar, 24 cells plus two brackets, a space, three digits
        // and the percent sign, so the time column stays aligned.
        progress = QString(bar + 7, QLatin1Char(' '));
    }
    const Clock::time_point end = r.active ? Clock::now() : r.ended;
    const QString elapsed = r.free ? QString() : clock_text(end - r.started);
    QString id = r.free ? QString() : r.module_id;
    QString text
        = QStringLiteral("%1 %2 %3 %4 %5")
              .arg(port.leftJustified(16), state.leftJustified(12), id.leftJustified(12), progress, elapsed);
    if (r.duplicate && !r.free)
        text += QStringLiteral("  DUPLICATE ID");
    return text;
}

QString StationView::summary() const
{
    QString s
        = QStringLiteral("done %1   failed %2   in progress %3").arg(m_done).arg(m_failed).arg(in_progress());
    if (m_abandoned)
        s += QStringLiteral("   abandoned %1").arg(m_abandoned);
    return s;
}

void StationView::tick(bool force)
{
    if (m_mode != ViewMode::Live)
        return;
    const Clock::time_point now = Clock::now();
    // The elapsed times move on their own, so a running table redraws even without events.
    if (!force && now - m_lastDraw < REDRAW_INTERVAL)
        return;
    if (!force && !m_dirty && in_progress() == 0)
        return;
    m_lastDraw = now;
    m_dirty = false;
    QString out;
    // With three ports the last draw left five lines, so the cursor climbs five and clears from
    // there down. The first draw has nothing to climb over.
    if (m_drawnLines > 0)
        out += QStringLiteral("\x1b[%1F\x1b[J").arg(m_drawnLines); // back to the table's top, clear
    // Queued lines are stamped when drawn. They may wrap freely, because they stay above the table
    // and are not counted in m_drawnLines.
    for (const QString& l : m_pending)
        out += now_text() + QLatin1Char(' ') + l + QLatin1Char('\n');
    m_pending.clear();
    const QString header
        = QStringLiteral("%1 %2 %3 %4 %5")
              .arg(QStringLiteral("Port").leftJustified(16), QStringLiteral("State").leftJustified(12),
                  QStringLiteral("Module ID").leftJustified(12), QStringLiteral("Progress").leftJustified(31),
                  QStringLiteral("Time"));
    out += fit(header) + QLatin1Char('\n');
    // Controls are made visible before the cut, so that fit() measures the text as it will be
    // printed.
    for (const QString& port : m_order)
        out += fit(visible_controls(render_row(port, m_rows.at(port)))) + QLatin1Char('\n');
    out += fit(summary()) + QLatin1Char('\n');
    // One line per port plus header and summary; adding a table line means changing this count.
    m_drawnLines = int(m_order.size()) + 2;
    write_out(out.toUtf8());
}

void StationView::close()
{
    if (m_mode == ViewMode::Live) {
        // Forced, so that lines still queued are written and the last state shows even if a draw
        // has just happened.
        tick(true);
        return;
    }
    if (m_mode == ViewMode::Plain) {
        line(QStringLiteral("Summary: ") + summary());
        return;
    }
    nlohmann::ordered_json j;
    j["event"] = "summary";
    j["time"] = utc_text(QDateTime::currentDateTimeUtc()).toStdString();
    j["done"] = m_done;
    j["failed"] = m_failed;
    j["abandoned"] = m_abandoned;
    json(QByteArray::fromStdString(j.dump()));
}

} // namespace quillark::station
