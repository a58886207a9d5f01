// Image programming: the image command with its retries and the XMODEM-CRC sender.
#include "link/image_file.h"
#include "link/tarvexa_module_update.h"
#include "link/xmodem.h"

#include <algorithm>
#include <charconv>

namespace quillark {

namespace {

void rewind(QIODevice& stream)
{
    if (!stream.seek(0))
        throw LinkError(QStringLiteral("Cannot rewind the image: %1").arg(stream.errorString()));
}

// "xmodem block N [resend]", put together without a QString: it goes out for every block.
void trace_block(SerialTrace& trace, std::uint8_t block, bool resent)
{
    char text[32] = "xmodem block ";
    char* end = std::to_chars(text + 13, text + 16, unsigned(block)).ptr;
    if (resent)
        end = std::copy_n(" resend", 7, end);
    trace.event(std::string_view(text, std::size_t(end - text)));
}

// Up to one block; fewer bytes only at the end of the stream.
qint64 read_block(QIODevice& stream, char* data)
{
    qint64 got = 0;
    while (got < xmodem::BLOCK_SIZE) {
        const qint64 n = stream.read(data + got, xmodem::BLOCK_SIZE - got);
        if (n < 0)
            throw LinkError(QStringLiteral("Cannot read the image: %1").arg(stream.errorString()));
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

bool is_byte(const QByteArray& b, char c)
{
    return b.size() == 1 && b[0] == c;
}

} // namespace

std::uint16_t TarvexaModuleUpdate::calc_crc(const QByteArray& data)
{
    return xmodem::crc16(data);
}

qint64 TarvexaModuleUpdate::get_xmodem_file_size(QIODevice& stream)
{
    if (stream.isSequential())
        throw LinkError(QStringLiteral("The image is not a seekable file"));
    const qint64 size = stream.size();
    if (!stream.seek(size))
        throw LinkError(QStringLiteral("Cannot seek in the image: %1").arg(stream.errorString()));
    return stream.pos();
}

void TarvexaModuleUpdate::update_image(
    const QString& command, const QString& file_name, std::shared_ptr<QIODevice> handle)
{
    port();
    if (handle) {
        // A part of a merged file may have been closed by an earlier, successful programming.
        if (!handle->isOpen() && !handle->open(QIODevice::ReadOnly))
            throw LinkError(QStringLiteral("Can't open %1").arg(file_name));
    } else {
        // Read once, whole: the module gets the file as it is now ("Can't open <name>"). Empty
        // images are the owners' to refuse; the transfer itself handles one.
        handle = image_stream(read_regular_file(file_name));
    }

    const qint64 size = get_xmodem_file_size(*handle);
    rewind(*handle);
    update_msg(QStringLiteral("\nProgramming %1 (%2K) ").arg(file_name).arg((size + 1023) / 1024), QString());
    _update_stream(command, *handle);
    update_msg(QStringLiteral("done"), std::nullopt);
}

void TarvexaModuleUpdate::_update_stream(const QString& command, QIODevice& stream)
{
    SerialPort& p = port();
    const QByteArray cmd = command.toUtf8();
    bool transfer_started = false;
    for (int budget = 3;; --budget) {
        rewind(stream);
        p.reset_input_buffer();
        p.write(cmd);
        p.flush();
        // Four lines, or quick: until "Ready" and a "C" came, then while the line keeps talking.
        const QByteArray reply = reply_reader().read(4, 0, [](const QByteArray& text) {
            return text.contains("Ready") && text.contains('C') && !text.contains("Fail");
        });

        bool c_seen = false;
        if (reply.contains('C')) {
            c_seen = true;
        } else if (!transfer_started && reply.contains("Fail") && budget == 1) {
            throw LinkError(QStringLiteral(
                "partition error: Please confirm if correct system image has been programmed"));
        }
        if (reply.contains("Ready") && !reply.contains("Fail")) {
            transfer_started = true;
            if (_xmodem_send(stream, c_seen)) {
                stream.close();
                return;
            }
        }
        if (budget - 1 == 0)
            throw LinkError(QStringLiteral("Could not update module"));
        pause(m_options.timing.image_retry_pause);
    }
}

namespace {

// A transfer asked to stop is cancelled the XMODEM way (two CAN bytes), so that the receiver
// drops the partial image at once instead of waiting for blocks that will not come; never with
// an EOT, which would close the image as if it were whole.
void cancel_transfer(SerialPort& p)
{
    const StopToken stop = p.stop_token();
    p.set_stop({});
    try {
        if (SerialTrace* trace = p.trace())
            trace->event(std::string_view("xmodem cancel (stopped)"), true);
        p.write(QByteArray(2, xmodem::CAN));
    } catch (const std::exception&) {
        // The port is going away anyway.
    }
    p.set_stop(stop);
}

} // namespace

bool TarvexaModuleUpdate::_xmodem_send(QIODevice& stream, bool c_seen)
{
    bool ended = false;
    try {
        return xmodem_send_blocks(stream, c_seen, ended);
    } catch (const Stopped&) {
        // Once the EOT is out the transfer is over for the receiver: nothing to cancel.
        if (!ended)
            cancel_transfer(port());
        throw;
    }
}

bool TarvexaModuleUpdate::xmodem_send_blocks(QIODevice& stream, bool c_seen, bool& ended)
{
    SerialPort& p = port();
    if (!c_seen) {
        for (int misses = 0;;) {
            if (is_byte(p.read(1), xmodem::CRC_REQUEST))
                break;
            if (++misses >= 10) {
                update_msg(QStringLiteral("*"), QString());
                return false;
            }
        }
    }

    rewind(stream);
    const QByteArray eot(1, xmodem::EOT);
    std::uint8_t block = 1;
    quint64 acked = 0;
    char data[xmodem::BLOCK_SIZE];
    QByteArray frame;
    for (;;) {
        const qint64 got = read_block(stream, data);
        if (got == 0)
            break;
        xmodem::frame_into(frame, block, data, got);
        for (bool resent = false;;) {
            if (SerialTrace* trace = p.trace())
                trace_block(*trace, block, resent);
            p.write(frame); // returns once the frame is out
            const QByteArray answer = p.read(1);
            if (is_byte(answer, xmodem::ACK))
                break;
            if (is_byte(answer, xmodem::NAK)) {
                if (resent)
                    return false;
                resent = true;
                continue;
            }
            if (SerialTrace* trace = p.trace())
                trace->event(std::string_view("xmodem eot (transfer abandoned)"));
            ended = true;
            p.write(eot);
            return false;
        }
        acked += xmodem::BLOCK_SIZE;
        tx_progress(acked);
        block = std::uint8_t(block + 1);
    }
    if (SerialTrace* trace = p.trace())
        trace->event(std::string_view("xmodem eot"));
    ended = true;
    p.write(eot);
    return !is_byte(p.read(1), xmodem::NAK);
}

} // namespace quillark
