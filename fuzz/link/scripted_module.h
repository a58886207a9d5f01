#pragma once
// A module that answers from a script, for the link's fuzz targets: the fuzzer's bytes, cut at
// every NUL byte into replies. Each write to the port releases the next reply in one piece; a
// reply read up or dropped by discarding the input leaves the line silent, and silence costs no
// time (a read time-out is "no more bytes" at once). Pauses cost no time either. When writes
// keep finding the script at its end, the link is stopped as an operator would stop it, so the
// operations that retry without limit end too.
#include "link/tarvexa_module_update.h"

#include <QByteArray>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillark::fuzzing {

class ScriptedModule {
public:
    // Writes that may find the script at its end before the stop comes.
    static constexpr int SILENT_WRITES = 3;

    ScriptedModule(const std::uint8_t* data, std::size_t size)
    {
        const QByteArray script(reinterpret_cast<const char*>(data), qsizetype(size));
        for (const QByteArray& reply : script.split('\0'))
            m_replies.push_back(reply);
    }

    // Everything the link wrote, one entry per write.
    const std::vector<QByteArray>& written() const { return m_written; }
    bool stopped() const { return m_stop.stop_requested(); }

    // Options that open every port over this script: no real port, no pause, no board reset.
    LinkOptions options()
    {
        LinkOptions o;
        o.enumerator = std::make_shared<NoPorts>();
        o.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
        o.sleep = [](std::chrono::milliseconds) {};
        o.stop = m_stop.token();
        o.transport = [this](const QString&) { return std::make_unique<Transport>(*this); };
        return o;
    }

private:
    struct NoPorts : PortEnumerator {
        std::vector<PortInfo> list_ports() const override { return {}; }
    };

    // One opened port: what was released to it and not yet read. Closing drops it.
    class Transport : public ByteTransport {
    public:
        explicit Transport(ScriptedModule& module)
            : m_module(module)
        {
        }
        QByteArray receive(std::chrono::milliseconds) override
        {
            QByteArray out;
            out.swap(m_arrived);
            return out;
        }
        void send(const QByteArray& bytes) override
        {
            m_module.m_written.push_back(bytes);
            if (m_module.m_next < m_module.m_replies.size())
                m_arrived += m_module.m_replies[m_module.m_next++];
            else if (++m_module.m_silentWrites >= SILENT_WRITES)
                m_module.m_stop.request_stop();
        }
        void discard_input() override { m_arrived.clear(); }

    private:
        ScriptedModule& m_module;
        QByteArray m_arrived;
    };

    std::vector<QByteArray> m_replies;
    std::size_t m_next = 0;
    int m_silentWrites = 0;
    std::vector<QByteArray> m_written;
    StopSource m_stop;
};

// A link whose callbacks say nothing.
inline TarvexaModuleUpdate quiet_link(ScriptedModule& module, CountCallback progress = {})
{
    const auto none = [](const QString&, const std::optional<QString>&) {};
    return TarvexaModuleUpdate(
        none, none, progress ? std::move(progress) : [](quint64) {}, none, module.options());
}

} // namespace quillark::fuzzing
