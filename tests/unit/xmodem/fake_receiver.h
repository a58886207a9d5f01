#pragma once
// A strict XMODEM-CRC receiver on the master side of a pseudo-terminal, scripted per command
// attempt: it expects the exact command, sends the reply, then receives frames and answers each
// as the script says. Anything unexpected is a failure.
#include "pty_pair.h"
#include "test_images.h"

#include <QByteArray>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quillark::testing {

class FakeReceiver {
public:
    enum class Answer {
        Ack,
        Nak,
        NakAndEnd, // NAK, after which the sender gives up without EOT
        Silent, // no answer; the sender then sends EOT and gives up
        Garbage, // an unexpected byte; the sender then sends EOT and gives up
    };
    struct Attempt {
        QByteArray reply;
        bool receive = true; // act as the XMODEM receiver after the reply
        // Answer to transmission `transmission` (0, 1) of block `index` (0-based); default ACK.
        std::function<Answer(int index, int transmission)> answer {};
        char eot_answer = 0x06; // 0: no answer to EOT
    };

    FakeReceiver(PtyPair& pty, QByteArray command, std::vector<Attempt> attempts)
        : m_pty(pty)
        , m_command(std::move(command))
        , m_attempts(std::move(attempts))
    {
        frames.resize(m_attempts.size());
        eot.assign(m_attempts.size(), false);
    }
    ~FakeReceiver()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    // Waits for the script to end; returns the failures, leftovers included.
    std::vector<std::string> finish()
    {
        if (m_thread.joinable())
            m_thread.join();
        const QByteArray extra = m_pty.read_until_quiet(std::chrono::milliseconds(100));
        if (!extra.isEmpty())
            failures.push_back("unexpected bytes after the script: " + extra.toHex().toStdString());
        return failures;
    }

    // Every frame received, per attempt, resends included.
    std::vector<std::vector<QByteArray>> frames;
    std::vector<bool> eot;
    std::vector<std::string> failures;

private:
    QByteArray read(int n)
    {
        const QByteArray got = m_pty.read(n, std::chrono::seconds(30));
        if (got.size() != n)
            failures.push_back("expected " + std::to_string(n) + " bytes, got " + std::to_string(got.size()));
        return got;
    }
    bool expect_eot(size_t attempt)
    {
        const QByteArray b = read(1);
        if (b != QByteArray(1, 0x04)) {
            failures.push_back("expected EOT, got " + b.toHex().toStdString());
            return false;
        }
        eot[attempt] = true;
        return true;
    }
    void run()
    {
        for (size_t i = 0; i < m_attempts.size(); ++i) {
            const Attempt& a = m_attempts[i];
            if (!m_command.isEmpty()) {
                const QByteArray got = read(int(m_command.size()));
                if (got != m_command) {
                    failures.push_back("attempt " + std::to_string(i) + ": expected command '"
                        + m_command.toStdString() + "', got '" + got.toStdString() + "'");
                    return;
                }
            }
            m_pty.write(a.reply);
            if (!a.receive)
                continue;
            int index = -1;
            int transmission = 0;
            int lastNumber = -1;
            for (;;) {
                const QByteArray first = read(1);
                if (first.isEmpty())
                    return;
                if (first[0] == 0x04) {
                    eot[i] = true;
                    if (a.eot_answer)
                        m_pty.write(QByteArray(1, a.eot_answer));
                    break;
                }
                if (first[0] != 0x01) {
                    failures.push_back("expected SOH or EOT, got " + first.toHex().toStdString());
                    return;
                }
                const QByteArray frame = first + read(132);
                if (frame.size() != 133)
                    return;
                frames[i].push_back(frame);
                const int number = std::uint8_t(frame[1]);
                if (number == lastNumber) {
                    ++transmission;
                } else {
                    ++index;
                    transmission = 0;
                    lastNumber = number;
                }
                const Answer answer = a.answer ? a.answer(index, transmission) : Answer::Ack;
                if (answer == Answer::Ack) {
                    m_pty.write(QByteArray(1, 0x06));
                } else if (answer == Answer::Nak) {
                    m_pty.write(QByteArray(1, 0x15));
                } else if (answer == Answer::NakAndEnd) {
                    m_pty.write(QByteArray(1, 0x15));
                    break;
                } else {
                    if (answer == Answer::Garbage)
                        m_pty.write("X");
                    if (!expect_eot(i))
                        return;
                    break;
                }
            }
        }
    }

    PtyPair& m_pty;
    QByteArray m_command;
    std::vector<Attempt> m_attempts;
    std::thread m_thread;
};

// Checks one transfer's frames (no resends) and returns the data they carry; failures are
// added to `problems`.
inline QByteArray frames_data(const std::vector<QByteArray>& frames, std::vector<std::string>& problems)
{
    QByteArray data;
    for (size_t k = 0; k < frames.size(); ++k) {
        const QByteArray& f = frames[k];
        const std::uint8_t expected = std::uint8_t((k + 1) % 256);
        if (std::uint8_t(f[1]) != expected || std::uint8_t(f[2]) != std::uint8_t(255 - expected))
            problems.push_back("frame " + std::to_string(k) + ": wrong block number");
        const QByteArray payload = f.mid(3, 128);
        const std::uint16_t crc = reference_crc(payload);
        if (std::uint8_t(f[131]) != (crc >> 8) || std::uint8_t(f[132]) != (crc & 0xFF))
            problems.push_back("frame " + std::to_string(k) + ": wrong CRC");
        data += payload;
    }
    return data;
}

} // namespace quillark::testing
