#pragma once
// A strict scripted device on the master side of a pseudo-terminal: it expects exact bytes
// from the code under test and answers with exact bytes. Anything unexpected, or anything
// still arriving after the script ended, is a failure.
#include "pty_pair.h"

#include <QByteArray>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quillark::testing {

class ScriptedPeer {
public:
    explicit ScriptedPeer(PtyPair& pty)
        : m_pty(pty)
    {
    }
    ~ScriptedPeer()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    ScriptedPeer& expect(const QByteArray& b)
    {
        m_steps.push_back({ true, b });
        return *this;
    }
    ScriptedPeer& expect_repeated(const QByteArray& b, int times)
    {
        for (int i = 0; i < times; ++i)
            expect(b);
        return *this;
    }
    ScriptedPeer& send(const QByteArray& b)
    {
        m_steps.push_back({ false, b });
        return *this;
    }
    // Waits before the next step, as a device that is still busy does.
    ScriptedPeer& pause(std::chrono::milliseconds d)
    {
        m_steps.push_back({ false, {}, d });
        return *this;
    }
    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    // Waits for the script to end and checks that nothing else arrived; returns the failures.
    std::vector<std::string> finish()
    {
        if (m_thread.joinable())
            m_thread.join();
        const QByteArray extra = m_pty.read_until_quiet(std::chrono::milliseconds(100));
        if (!extra.isEmpty())
            m_failures.push_back("unexpected bytes after the script: " + extra.toStdString());
        return m_failures;
    }

private:
    struct Step {
        bool expect;
        QByteArray bytes;
        std::chrono::milliseconds pause { 0 };
    };
    void run()
    {
        for (size_t i = 0; i < m_steps.size(); ++i) {
            const Step& s = m_steps[i];
            if (s.expect) {
                const QByteArray got = m_pty.read(int(s.bytes.size()), std::chrono::seconds(20));
                if (got != s.bytes) {
                    m_failures.push_back("step " + std::to_string(i) + ": expected '" + s.bytes.toStdString()
                        + "', got '" + got.toStdString() + "'");
                    return;
                }
            } else if (s.pause.count() > 0) {
                std::this_thread::sleep_for(s.pause);
            } else {
                m_pty.write(s.bytes);
            }
        }
    }

    PtyPair& m_pty;
    std::vector<Step> m_steps;
    std::vector<std::string> m_failures;
    std::thread m_thread;
};

} // namespace quillark::testing
