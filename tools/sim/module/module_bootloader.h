#pragma once
// The virtual module's bootloader: single-letter commands answered with text lines, image
// commands followed by an XMODEM-CRC reception, the device log dump and purge, and the
// "application" that starts after "b". Like the receiver it is a pure state machine (bytes and
// time in, bytes and events out); the program around it owns the pseudo-terminal.
//
// Command recognition: the bootloader reads bytes as they come. Every command is one letter,
// except "a" which takes a flash address in hexadecimal digits after it ("a4000"). The address
// ends at the first byte that is not a hexadecimal digit (that byte is then read as the next
// command), after 8 digits, or when no byte follows for `address_gap`. So "a4000" sent in one
// write is one command, and "a" followed by "b" reads as address 0xb, never as "boot".
// Carriage returns and line feeds between commands are ignored (handy in a terminal).
#include "xmodem_receiver.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

namespace quillark::sim {

struct ModuleTiming {
    std::chrono::milliseconds address_gap { 100 };
    std::chrono::milliseconds app_interval { 1000 }; // between console lines of the application
    XmodemTiming xmodem {};
};

struct ModuleConfig {
    QByteArray id = "0A1B2C3D4E"; // 10 hexadecimal digits
    QByteArray regcode = "QLRKSIM0000000000000000AB"; // 25 word characters
    QByteArray version = "0.9.4"; // answered to "V", also shown in the banner
    bool echo = false; // echo each command on a line of its own before the answer
    bool start_after_reset = false; // wait for "U" and print the banner first
    bool silent = false; // read everything, answer nothing
    // A babbling device: answers nothing and sends a few bytes without any line feed every
    // interval (zero: off), as a board with a wrong baud rate or a noisy line does.
    std::chrono::milliseconds babble_interval { 0 };
    bool version_unknown = false; // an older bootloader: "V" is unknown
    bool purge_fails = false;
    int refuse_images = 0; // refuse this many image commands with "Fail"; negative: all
    QByteArray device_log; // raw bytes dumped by "x"
    // A broken device: after the log, "x" goes on dumping lines of zero bytes without end,
    // until the next command byte or a reset.
    bool endless_dump = false;
    int dump_line_bytes = 16; // log bytes per dump line
    std::vector<QByteArray> app_lines; // console output after "b"; empty: a built-in heartbeat
    XmodemFaults faults {};
    ModuleTiming timing {};
};

// What happened, for the trace and for storing programmed images.
struct ModuleEvent {
    enum class Kind { Command, Ignored, Reset, ImageStored, ImageAborted, Block };
    Kind kind;
    QByteArray command; // the command; for Ignored the bytes themselves
    QByteArray image; // ImageStored: received data, padding of the last block included
    int blocks = 0;
    QString detail; // Command: what was answered; ImageAborted: why; Block: the result
    int block_ordinal = 0;
    int block_number = 0;
    bool answered = true;
};

class ModuleBootloader {
public:
    enum class Mode { AfterReset, Command, Receiving, Application };

    ModuleBootloader(ModuleConfig config, SimClock::time_point now);

    void feed(QByteArrayView bytes, SimClock::time_point now);
    void tick(SimClock::time_point now);
    std::optional<SimClock::time_point> next_deadline() const;

    // Board reset: back to waiting for "U"; a transfer in progress and the application stop.
    void reset(SimClock::time_point now);

    Mode mode() const { return m_mode; }
    const QByteArray& device_log() const { return m_config.device_log; }

    // An endless dump is running: the program around it asks for more with continue_dump()
    // whenever what it had is on its way, so the output waiting never grows.
    bool dumping() const { return m_dumping; }
    void continue_dump();

    QByteArray take_output();
    std::vector<ModuleEvent> take_events();

    static QByteArray banner(const ModuleConfig& config);

private:
    void command_byte(char c, SimClock::time_point now);
    void run_command(const QByteArray& command, SimClock::time_point now);
    void finish_address(SimClock::time_point now);
    void start_image(const QByteArray& command, SimClock::time_point now);
    void collect_receiver(SimClock::time_point now);
    void line(const QByteArray& text) { m_out += text + "\r\n"; }
    bool babbling() const { return m_config.babble_interval.count() > 0; }
    void event(ModuleEvent::Kind kind, QByteArray command = {}, QString detail = {});

    ModuleConfig m_config;
    XmodemReceiver m_receiver;
    Mode m_mode;
    QByteArray m_out;
    std::vector<ModuleEvent> m_events;
    std::optional<QByteArray> m_address; // "a" seen, digits so far
    SimClock::time_point m_addressDeadline {};
    QByteArray m_imageCommand;
    int m_imagesRefused = 0;
    std::size_t m_appLine = 0;
    int m_heartbeat = 0;
    SimClock::time_point m_nextAppLine {};
    SimClock::time_point m_nextBabble {};
    bool m_dumping = false;
};

} // namespace quillark::sim
