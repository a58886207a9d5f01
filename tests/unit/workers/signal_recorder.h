#pragma once
// Receives a worker's signals on the test's (GUI) thread, as the window does: every signal
// crosses as a queued signal into one recorder, which keeps their order and re-emits each as
// `received(name, argument)` for a QSignalSpy. Spying on the worker directly would record on
// the worker thread.
#include "wait.h"
#include "workers/serial_worker.h"
#include "workers/usb_detect_worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <chrono>
#include <functional>
#include <vector>

namespace quillark::testing {

struct RecordedSignal {
    QString name;
    QVariant arg;
};

class SignalRecorder : public QObject {
    Q_OBJECT

public:
    explicit SignalRecorder(SerialWorker* w)
    {
        hook(w, &SerialWorker::device_connected, "device_connected");
        hook(w, &SerialWorker::connection_msg, "connection_msg");
        hook(w, &SerialWorker::update_console, "update_console");
        hook(w, &SerialWorker::update_error, "update_error");
        hook(w, &SerialWorker::update_begin, "update_begin");
        hook(w, &SerialWorker::update_step_begin, "update_step_begin");
        hook(w, &SerialWorker::update_progress, "update_progress");
        hook(w, &SerialWorker::update_complete, "update_complete");
        hook(w, &SerialWorker::serial_console, "serial_console");
        hook(w, &SerialWorker::update_module_id, "update_module_id");
        hook(w, &SerialWorker::update_reg_code, "update_reg_code");
        hook(w, &SerialWorker::update_module_type, "update_module_type");
        hook(w, &SerialWorker::update_chip_type, "update_chip_type");
        hook(w, &SerialWorker::port_found, "port_found");
        hook(w, &SerialWorker::log_processing_done, "log_processing_done");
        hook(w, &SerialWorker::log_load, "log_load");
        hook(w, &QThread::finished, "finished");
    }

    explicit SignalRecorder(USBTarvexaDetectorWorker* d)
    {
        hook(d, &USBTarvexaDetectorWorker::found_devices, "found_devices");
        hook(d, &USBTarvexaDetectorWorker::update_status, "update_status");
        hook(d, &QThread::finished, "finished");
    }

    const std::vector<RecordedSignal>& all() const { return m_all; }

    // Names in arrival order, leaving out the chatty ones unless asked for.
    QStringList names(
        const QStringList& without = { "connection_msg", "update_console", "update_progress" }) const
    {
        QStringList out;
        for (const auto& s : m_all)
            if (!without.contains(s.name))
                out << s.name;
        return out;
    }
    int count(const QString& name) const
    {
        int n = 0;
        for (const auto& s : m_all)
            n += s.name == name ? 1 : 0;
        return n;
    }
    std::vector<QVariant> args(const QString& name) const
    {
        std::vector<QVariant> out;
        for (const auto& s : m_all)
            if (s.name == name)
                out.push_back(s.arg);
        return out;
    }
    // All texts of one text signal joined.
    QString text(const QString& name) const
    {
        QString out;
        for (const auto& s : m_all)
            if (s.name == name)
                out += s.arg.toString();
        return out;
    }

signals:
    void received(const QString& name, const QVariant& arg);

private:
    template <typename Sender, typename Owner, typename... Args>
    void hook(Sender* w, void (Owner::*sig)(Args...), const char* name)
    {
        const QString n = QString::fromLatin1(name);
        connect(
            w, sig, this,
            [this, n](Args... a) {
                QVariant v;
                if constexpr (sizeof...(Args) == 1)
                    v = QVariant::fromValue(std::decay_t<Args>(a)...);
                m_all.push_back({ n, v });
                emit received(n, v);
            },
            Qt::QueuedConnection);
    }

    std::vector<RecordedSignal> m_all;
};

// Waits for `done`, then delivers what was queued along with it.
inline bool wait_until(
    const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    if (!wait_for(done, timeout))
        return false;
    QCoreApplication::processEvents();
    return true;
}

} // namespace quillark::testing
