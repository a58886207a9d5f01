#pragma once
// The BLE adapter's firmware update over pelcap, shared by the desktop program's serial worker
// and the ble_update program. update_ble_adapter() opens the adapter's port on the calling
// thread, runs an asynchronous pelcap endpoint over it in an event loop of its own, exchanges
// payload sizes, resynchronises, announces the image (length, SHA-256) with the CBOR update
// command, sends the image as binary payloads of the adapter's maximum payload less one byte
// and waits for the adapter's closing answer. It reports through hooks and throws on failure;
// the port is closed on every way out.
#include "common/stop.h"
#include "link/image_file.h"
#include "link/serial_trace.h"
#include "pelcap_async/async_wrapper.h"

#include <QByteArray>
#include <QCborMap>
#include <QLoggingCategory>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillark {

// File type of a BLE adapter image in the update command.
inline constexpr int PELCAP_FILE_TYPE_BLE = 4;
// The adapter's own fixed rate, apart from the module ports' default (DEFAULT_BAUD_RATE).
inline constexpr qint32 BLE_BAUD_RATE = 115200;

// Every wait of the update in one place, so tests can shorten them.
struct BleUpdateTiming {
    std::chrono::milliseconds ack_timeout { 500 }; // one acknowledgement
    std::chrono::milliseconds response_timeout { 500 }; // silence while an answer is awaited
    std::chrono::milliseconds final_response_timeout { 180000 }; // silence before the closing answer
    // How often the stop condition is asked, and the longest a port failure or a stop goes
    // unnoticed during the wait for the closing answer.
    std::chrono::milliseconds poll_interval { 50 };
};

struct BleUpdateHooks {
    std::function<void(qint64 size)> image_read; // the image is in memory and about to be announced
    std::function<void(qint64 sent, qint64 total)> progress; // after each acknowledged chunk
    // The update's own terminal text, in order: "Sending N bytes, SHA256: ...\n", one "." per
    // chunk, "\nOperation complete\n". The owner writes it where it belongs (standard output).
    std::function<void(const QString& text)> output;
    // Every chunk read from the port, as it arrives (before the protocol looks at it).
    std::function<void(const QByteArray& bytes)> received;
};

struct BleUpdateOptions {
    BleUpdateTiming timing {};
    BleUpdateHooks hooks {};
    // Looked at every poll interval; a stop ends the update with Stopped.
    StopToken stop {};
    // Where the protocol, the reader and the answers are logged; default "BleUpdate".
    const QLoggingCategory* log = nullptr;
    qint32 baud_rate = BLE_BAUD_RATE;
    // Where the port's traffic, the pelcap frames (each way, with tag and sequence number) and
    // the failure are recorded; none by default.
    std::shared_ptr<SerialTrace> trace {};
};

// The trace event of one pelcap frame: "pelcap <direction> seq=<n> len=<n> tag=<t>" followed by
// the tag's name where it has one, and "invalid" for a frame with a wrong length or CRC.
QString pelcap_frame_event(char direction, const pelcap::Packet& packet, bool continuation);

struct BleUpdateResult {
    quint32 remote_max_payload = 0;
    int chunks = 0;
    pelcap::Payload command_answer;
    pelcap::Payload closing_answer;
};

// The adapter's closing answer read as a refusal: a CBOR map with a non-zero integer "rc" is
// the adapter saying the image was not taken. The text names the code and the adapter's "msg",
// if any, with its control characters shown as \xHH. Absent for every other answer.
std::optional<QString> refusal_of(const pelcap::Payload& answer);
// Image bytes per binary payload for the maximum payload the adapter announced (none: 0): the
// payload's first byte is its tag. Throws LinkError when that leaves no room for image data.
qsizetype image_chunk_size(quint32 remote_max_payload);

// The image header: [length, SHA-256, 'magic'], CBOR-encoded.
QByteArray ble_image_header(const QByteArray& image);
// The update command: {"bu": PELCAP_FILE_TYPE_BLE, "h": header}.
QCborMap ble_update_command(const QByteArray& image);

// The image file read whole, as read_image_file does (a FIFO, a device, a directory or an
// empty file is refused with its ImageFileError), with a file that cannot be opened or read
// reported as LinkError "Cannot read <name>: <reason>".
QByteArray read_ble_image(const QString& image_path);

// Runs one update of the image in `image_path` (read first with read_ble_image, before the port
// is opened) to its end. Throws LinkError (image file, port, adapter's refusal of the finished
// image), the endpoint's errors (NAKError, ResyncError, TimeoutError, a schema ValidationError)
// or Stopped when the stop hook asked for the end.
BleUpdateResult update_ble_adapter(
    const QString& port_name, const QString& image_path, const BleUpdateOptions& options = {});
// The same with the image's bytes already read: what the adapter gets is exactly `image`.
BleUpdateResult update_ble_adapter(
    const QString& port_name, const QByteArray& image, const BleUpdateOptions& options = {});

} // namespace quillark
