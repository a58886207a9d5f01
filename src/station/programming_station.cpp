#include "station/programming_station.h"
#include "station/line_recorder.h"

#include "link/image_file.h"
#include "link/port_hints.h"
#include "link/virtual_port_registry.h"
#include "package/package_images.h"
#include "station/port_attachment.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace quillark::station {

namespace {

using Clock = std::chrono::steady_clock;

const QByteArray COMMAND_LOG_PURGE = "!";

// The catalogue's name for the port's device ("Tarvexa Module"), as a package's module types
// name it; "Unknown" when it is not listed.
QString module_type_of(const TarvexaModuleUpdate& link, const QString& port)
{
    for (const auto& [name, device] : link.get_ports()) {
        if (name == port)
            return device.DisplayName;
    }
    return DEV_UNKNOWN.DisplayName;
}

qint64 wire_bytes(qint64 size)
{
    return (size + 127) / 128 * 128; // XMODEM pads the last block
}

} // namespace

std::vector<StationImage> load_images(const ProgrammingList& list)
{
    std::vector<StationImage> out;
    for (const ProgrammingEntry& e : list) {
        StationImage image { e.command, e.name, {}, {} };
        if (const auto* buffer = qobject_cast<const QBuffer*>(e.stream.get())) {
            image.bytes = buffer->data(); // shared, not copied
        } else if (e.stream) {
            if (!e.stream->isOpen() && !e.stream->open(QIODevice::ReadOnly))
                throw LinkError(QStringLiteral("Can't open %1").arg(e.name));
            if (!e.stream->seek(0))
                throw LinkError(QStringLiteral("Can't open %1").arg(e.name));
            image.bytes = e.stream->readAll();
        } else {
            image.bytes = read_image_file(e.name);
        }
        image.sha256
            = QString::fromLatin1(QCryptographicHash::hash(image.bytes, QCryptographicHash::Sha256).toHex());
        out.push_back(std::move(image));
    }
    return out;
}

StationRelease station_release(const package::VerifiedPackage& p)
{
    return { PackageRecord { p.manifest.product, p.manifest.version,
                 QString::fromLatin1(p.manifest_sha256.toHex()), p.key_id },
        p.manifest };
}

std::vector<StationImage> load_package_images(const package::VerifiedPackage& p)
{
    return load_images(package::package_update_list(p));
}

QString state_name(PortState s)
{
    switch (s) {
    case PortState::Capturing:
        return QStringLiteral("capturing");
    case PortState::Identifying:
        return QStringLiteral("identifying");
    case PortState::Programming:
        return QStringLiteral("programming");
    case PortState::Purging:
        return QStringLiteral("purging log");
    case PortState::Booting:
        return QStringLiteral("boot check");
    case PortState::Done:
        return QStringLiteral("done");
    case PortState::Failed:
        return QStringLiteral("failed");
    case PortState::Abandoned:
        return QStringLiteral("abandoned");
    }
    return {};
}

bool is_final(PortState s)
{
    return s == PortState::Done || s == PortState::Failed || s == PortState::Abandoned;
}

ProgrammingStation::ProgrammingStation(StationConfig config, ResultLog& log)
    : m_config(std::move(config))
    , m_log(log)
{
}

ProgrammingStation::~ProgrammingStation()
{
    abandon();
    if (m_scanner)
        m_scanner->wait();
    std::lock_guard lock(m_workersLock);
    for (auto& [port, w] : m_workers) {
        if (w->thread)
            w->thread->wait();
    }
}

void ProgrammingStation::push(StationEvent e)
{
    {
        std::lock_guard lock(m_eventsLock);
        m_events.push_back(std::move(e));
    }
    m_eventsReady.notify_one();
    if (m_config.on_change)
        m_config.on_change();
}

bool ProgrammingStation::wait_event(StationEvent& out, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_eventsLock);
    if (!m_eventsReady.wait_for(lock, timeout, [this] { return !m_events.empty(); }))
        return false;
    out = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

int ProgrammingStation::start()
{
    std::lock_guard lock(m_workersLock);
    if (m_started)
        return 0;
    m_started = true;
    if (m_config.watch) {
        m_scanner.reset(QThread::create([this] { scan_loop(); }));
        m_scanner->start();
        return 0;
    }
    const std::vector<QString> ports = m_config.ports.empty() ? present_ports() : m_config.ports;
    for (const QString& p : ports) {
        if (!m_workers.count(p)) // a port given twice is programmed once
            start_worker(p);
    }
    return int(m_workers.size());
}

void ProgrammingStation::finish()
{
    {
        std::lock_guard lock(m_workersLock);
        m_finish = true;
    }
    m_scanWake.notify_all();
    if (m_config.on_change)
        m_config.on_change();
}

void ProgrammingStation::abandon()
{
    m_abandon.request_stop();
    finish();
}

bool ProgrammingStation::idle() const
{
    std::lock_guard lock(m_workersLock);
    if (!m_started || (m_config.watch && !m_finish))
        return false;
    for (const auto& [port, w] : m_workers) {
        if (!w->ended)
            return false;
    }
    return true;
}

std::vector<QString> ProgrammingStation::busy_ports() const
{
    std::lock_guard lock(m_workersLock);
    std::vector<QString> out;
    for (const auto& [port, w] : m_workers) {
        if (!w->ended)
            out.push_back(port);
    }
    return out;
}

// Called with m_workersLock held.
void ProgrammingStation::start_worker(const QString& port, const QString& attachment)
{
    auto w = std::make_unique<Worker>();
    w->attachment = attachment;
    Worker* raw = w.get();
    m_workers[port] = std::move(w);
    raw->thread.reset(QThread::create([this, port, raw] {
        run_module(port);
        raw->ended = true;
        m_scanWake.notify_all();
        if (m_config.on_change)
            m_config.on_change();
    }));
    raw->thread->start();
}

std::vector<QString> ProgrammingStation::present_ports() const
{
    std::vector<QString> out;
    if (!m_config.ports.empty()) {
        for (const QString& p : m_config.ports) {
            if (QFileInfo::exists(p))
                out.push_back(p);
        }
        return out;
    }
    // No port opens here: the ports are only listed.
    for (const auto& [name, dev] : list_catalogue_ports(m_config.link)) {
        if (dev.ChipType == CHIP_TYPE_MODULE)
            out.push_back(name);
    }
    return out;
}

std::optional<QString> ProgrammingStation::location_of(const QString& port) const
{
    const auto enumerator = m_config.link.enumerator ? m_config.link.enumerator : default_port_enumerator();
    for (const PortInfo& p : enumerator->list_ports()) {
        if (p.device == port)
            return p.location;
    }
    return std::nullopt;
}

void ProgrammingStation::scan_loop()
{
    const auto attachment_of = m_config.attachment ? m_config.attachment : [](const QString& port) {
        return port_attachment(port, VirtualPortRegistry::default_dir());
    };
    std::unique_lock lock(m_workersLock);
    while (!m_finish) {
        lock.unlock();
        std::map<QString, QString> attachments; // of the ports present
        for (const QString& p : present_ports())
            attachments[p] = attachment_of(p);
        lock.lock();
        if (m_finish)
            break;
        // A finished module whose port went away frees the port for the next one. A port name
        // is reused at once, so a module swapped in between two scans shows only as another
        // attachment at the same name: the finished module went away all the same.
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            const auto now = attachments.find(it->first);
            const bool gone = now == attachments.end() || now->second != it->second->attachment;
            if (it->second->ended && gone) {
                it->second->thread->wait();
                StationEvent e;
                e.kind = StationEvent::Kind::PortGone;
                e.port = it->first;
                push(std::move(e));
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& [p, attachment] : attachments) {
            if (!m_workers.count(p))
                start_worker(p, attachment);
        }
        m_scanWake.wait_for(lock, m_config.timing.scan_interval, [this] { return m_finish.load(); });
    }
}

void ProgrammingStation::run_module(const QString& port)
{
    ModuleRecord rec;
    rec.started = QDateTime::currentDateTimeUtc();
    rec.port = port;
    rec.usb_location = location_of(port);
    qint64 total = 0;
    for (const StationImage& image : m_config.images) {
        rec.images.push_back({ image.command, image.name, image.bytes.size(), image.sha256 });
        total += wire_bytes(image.bytes.size());
    }
    if (m_config.boot_expect)
        rec.boot_expect = m_config.boot_expect;
    if (m_config.release)
        rec.package = m_config.release->record;

    const auto event = [&](StationEvent::Kind kind) {
        StationEvent e;
        e.kind = kind;
        e.port = port;
        return e;
    };
    PortState state = PortState::Capturing;
    const auto set_state = [&](PortState s) {
        state = s;
        StationEvent e = event(StationEvent::Kind::State);
        e.state = s;
        push(std::move(e));
    };
    // Looked at between the steps and in the link's callbacks, to leave an abandoned module
    // with Stopped as soon as possible.
    const StopToken abandon = m_abandon.token();

    StationEvent started = event(StationEvent::Kind::Started);
    started.usb_location = rec.usb_location;
    push(std::move(started));

    int image_index = 0;
    qint64 done_before = 0; // bytes of the images already programmed
    Clock::time_point last_progress {};
    qint64 last_done = -1; // the progress last reported
    qint64 done_now = 0; // the progress the module acknowledged last
    const auto progress = [&](qint64 done, bool force) {
        done_now = done;
        const Clock::time_point now = Clock::now();
        if (!force && now - last_progress < m_config.timing.progress_interval)
            return;
        last_progress = now;
        last_done = done;
        StationEvent e = event(StationEvent::Kind::Progress);
        e.image = image_index;
        e.done_bytes = done;
        e.total_bytes = total;
        push(std::move(e));
    };

    QString console; // what the module printed after the boot
    bool expected_seen = false;
    StopSource boot_seen; // ends the console relay after the boot
    LinkOptions link_options = m_config.link;
    // Abandoning stops the link wherever it waits: a read, a block, a pause.
    link_options.stop = m_abandon.token();
    TarvexaModuleUpdate link(
        // A capture that escalates reports dots; a good moment to leave an abandoned module.
        [&](const QString&, const std::optional<QString>&) { abandon.throw_if_requested(); },
        [](const QString&, const std::optional<QString>&) {},
        [&](quint64 acked) {
            abandon.throw_if_requested();
            progress(done_before + qint64(acked), false);
        },
        [&](const QString& text, const std::optional<QString>&) {
            console += text;
            if (console.size() > 65536)
                console.remove(0, console.size() - 65536);
            if (console.contains(*m_config.boot_expect)) {
                expected_seen = true;
                boot_seen.request_stop();
            }
        },
        link_options);

    bool claimed = false;
    bool line_claimed = false; // this port holds the module's claim in the line database
    bool succeeded = false;
    try {
        set_state(PortState::Capturing);
        abandon.throw_if_requested();
        link.open_serial_port(port, m_config.baud_rate);
        link.capture_bootloader(port, m_config.baud_rate);
        abandon.throw_if_requested();

        set_state(PortState::Identifying);
        // The replies start with the ID and the code; anything after them is not part of them.
        rec.module_id = link.get_id().left(10);
        rec.registration_code = link.get_regcode().left(25);
        rec.bootloader_version = link.get_version().trimmed();
        std::vector<QString> also_at;
        rec.duplicate = m_log.claim(rec.module_id, port, &also_at);
        claimed = true;
        std::optional<QString> line_seen; // programmed before at the line
        std::optional<QString> line_busy; // being programmed elsewhere on the line now
        if (m_config.line) {
            rec.station = m_config.line->station();
            const std::optional<LineCheck> seen
                = m_config.line->check_module(rec.module_id, port, m_abandon.token());
            rec.line_check = seen ? LINE_CHECKED : LINE_NOT_CHECKED;
            abandon.throw_if_requested();
            if (seen) {
                line_claimed = seen->claimed;
                line_seen = where_programmed_text(seen->programmed);
                if (seen->other)
                    line_busy = QStringLiteral("station %1, port %2, since %3")
                                    .arg(seen->other->station, seen->other->port, seen->other->claimed);
                if (line_seen || line_busy)
                    rec.duplicate = true;
            } else {
                StationEvent e = event(StationEvent::Kind::Notice);
                e.text = QStringLiteral("%1: module %2 %3: the line database did not answer in time")
                             .arg(port, rec.module_id, LINE_NOT_CHECKED);
                push(std::move(e));
            }
        }
        for (const QString& other : also_at) {
            // The module that was there first is a duplicate as much as this one.
            StationEvent dup;
            dup.kind = StationEvent::Kind::Duplicate;
            dup.port = other;
            dup.module_id = rec.module_id;
            dup.duplicate = true;
            dup.text = port;
            push(std::move(dup));
        }
        StationEvent id = event(StationEvent::Kind::Identity);
        id.module_id = rec.module_id;
        id.registration_code = rec.registration_code;
        id.bootloader_version = rec.bootloader_version;
        id.duplicate = rec.duplicate;
        push(std::move(id));
        if (m_config.release) {
            // Whether the release fits this module, from its identity, before any image.
            const package::Manifest& m = m_config.release->manifest;
            const QString refusal = package::fit_refusal(m, module_type_of(link, port),
                m.min_bootloader.isEmpty() ? QString() : rec.bootloader_version);
            if (!refusal.isEmpty())
                throw LinkError(refusal);
        }
        if (line_seen) {
            StationEvent e = event(StationEvent::Kind::Notice);
            e.text = QStringLiteral("%1: module %2 was programmed before at %3")
                         .arg(port, rec.module_id, *line_seen);
            push(std::move(e));
        }
        if (line_busy) {
            StationEvent e = event(StationEvent::Kind::Notice);
            e.text = QStringLiteral("%1: module %2 is being programmed at %3")
                         .arg(port, rec.module_id, *line_busy);
            push(std::move(e));
        }
        if (line_busy && !line_seen && m_config.line->duplicates() == DuplicatePolicy::Refuse) {
            throw LinkError(QStringLiteral("Module %1 is being programmed at %2; not programmed here "
                                           "(--duplicates refuse)")
                                .arg(rec.module_id, *line_busy));
        }
        if (rec.duplicate && m_config.line && m_config.line->duplicates() == DuplicatePolicy::Refuse) {
            throw LinkError(
                QStringLiteral("Module %1 was programmed before at %2; not programmed again "
                               "(--duplicates refuse)")
                    .arg(rec.module_id,
                        line_seen.value_or(QStringLiteral("this station or is at another of its ports"))));
        }
        abandon.throw_if_requested();

        if (!m_config.images.empty()) {
            set_state(PortState::Programming);
            progress(0, true);
        }
        for (const StationImage& image : m_config.images) {
            abandon.throw_if_requested();
            // Each module reads its own buffer; the bytes themselves are shared, never copied.
            auto buffer = std::make_shared<QBuffer>();
            buffer->setData(image.bytes);
            buffer->open(QIODevice::ReadOnly);
            link.update_image(image.command, image.name, buffer);
            done_before += wire_bytes(image.bytes.size());
            ++image_index;
            progress(done_before, true);
        }

        if (m_config.purge) {
            abandon.throw_if_requested();
            set_state(PortState::Purging);
            rec.purged = link.purge_log(m_config.timing.purge_attempts) == PurgeOutcome::Purged;
            if (!*rec.purged)
                throw LinkError(QStringLiteral("Failed to purge logs\n"));
        }

        if (m_config.boot_expect) {
            abandon.throw_if_requested();
            set_state(PortState::Booting);
            rec.boot_seen = false;
            link.jump_to_app();
            const Clock::time_point deadline = Clock::now() + m_config.boot_timeout;
            link.dump_debug_output(boot_seen.token(), deadline);
            abandon.throw_if_requested();
            rec.boot_seen = expected_seen;
            if (!expected_seen) {
                const auto seconds = std::chrono::duration<double>(m_config.boot_timeout).count();
                throw LinkError(QStringLiteral("\"%1\" not seen on the console within %2 s after the boot")
                                    .arg(*m_config.boot_expect)
                                    .arg(seconds));
            }
        }
        rec.outcome = OUTCOME_OK;
        succeeded = true;
    } catch (const std::exception& e) {
        if (!dynamic_cast<const Stopped*>(&e)) {
            rec.outcome = OUTCOME_FAILED;
            rec.error = QString::fromUtf8(e.what());
            // The advice the other programs print for a port that cannot be opened or was lost.
            rec.hint = error_hint(e);
        } else {
            rec.outcome = OUTCOME_ABANDONED;
            rec.error = QStringLiteral("abandoned by the operator while %1").arg(state_name(state));
            if (state == PortState::Programming && image_index < int(m_config.images.size()))
                rec.error += QStringLiteral(" %1").arg(m_config.images[std::size_t(image_index)].name);
        }
    }
    // An attempt that ends between two reports still shows how far it came.
    if (!succeeded && last_done >= 0 && done_now != last_done)
        progress(done_now, true);
    link.close();
    if (claimed && m_log.release(rec.module_id, port, succeeded))
        rec.duplicate = true; // the same ID came to another port meanwhile
    if (line_claimed && m_config.line->release(rec.module_id, port).value_or(false))
        rec.duplicate = true; // another station read the same ID meanwhile
    rec.ended = QDateTime::currentDateTimeUtc();

    StationEvent fin = event(StationEvent::Kind::Finished);
    try {
        m_log.append(rec);
        if (m_config.line) {
            try {
                m_config.line->record(rec);
            } catch (const ResultLogError& e) {
                // The result log has it; `import` can still bring it to the line.
                StationEvent n = event(StationEvent::Kind::Notice);
                n.text = QString::fromUtf8(e.what());
                push(std::move(n));
            }
        }
        fin.state = rec.outcome == OUTCOME_OK  ? PortState::Done
            : rec.outcome == OUTCOME_ABANDONED ? PortState::Abandoned
                                               : PortState::Failed;
    } catch (const ResultLogError& e) {
        // Not on the disk means not done, whatever the module went through.
        fin.state = PortState::Failed;
        fin.text = QString::fromUtf8(e.what());
        rec.outcome = OUTCOME_FAILED;
        rec.error = fin.text + (rec.error.isEmpty() ? QString() : QStringLiteral("; ") + rec.error);
    }
    fin.module_id = rec.module_id;
    fin.duplicate = rec.duplicate;
    fin.record = std::move(rec);
    push(std::move(fin));
}

} // namespace quillark::station
