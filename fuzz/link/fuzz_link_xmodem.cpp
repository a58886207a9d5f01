// The module's replies to an image update: the image command's reply ("Ready", "C", "Fail"),
// then the receiver's "C", ACK and NAK bytes for each XMODEM block and the end of transmission,
// over three attempts. The first byte sets the image's length (0 to 3 blocks and a part). The
// sender's writes must be what an XMODEM receiver can check: after each command, blocks
// numbered from 1 with their CRC and the image's own bytes (a block repeated at most once),
// then an EOT, or two CAN bytes when stopped. A success means that every block was
// acknowledged, and the whole image counted.
#include "link/xmodem.h"
#include "scripted_module.h"

#include <QBuffer>
#include <cstdlib>

using namespace quillark;

namespace {

[[noreturn]] void fail()
{
    std::abort();
}

// Checks the writes of one run; returns the number of the last block sent by the last attempt.
int check_writes(const std::vector<QByteArray>& writes, const QByteArray& command, const QByteArray& image)
{
    int expected = 0; // the next block number; 0 before the first command
    int last_block = 0;
    bool repeated = false;
    bool ended = false;
    for (const QByteArray& w : writes) {
        if (w == command) {
            expected = 1;
            last_block = 0;
            repeated = false;
            ended = false;
            continue;
        }
        if (expected == 0 || ended)
            fail();
        if (w == QByteArray(1, xmodem::EOT) || w == QByteArray(2, xmodem::CAN)) {
            ended = true;
            continue;
        }
        if (w.size() != xmodem::FRAME_SIZE)
            fail();
        const int n = quint8(w[1]);
        const bool repeat = n == last_block && last_block > 0;
        if ((!repeat && n != (expected & 0xFF)) || (repeat && repeated))
            fail();
        repeated = repeat;
        const QByteArray block = image.mid(qsizetype(n - 1) * xmodem::BLOCK_SIZE, xmodem::BLOCK_SIZE);
        if (w != xmodem::frame(std::uint8_t(n), block))
            fail();
        if (!repeat) {
            last_block = n;
            ++expected;
        }
    }
    return last_block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype length = qsizetype(data[0] % 4) * xmodem::BLOCK_SIZE + (data[0] / 4) % 3 * 50 + 1;
    QByteArray image(length, '\0');
    for (qsizetype i = 0; i < length; ++i)
        image[i] = char(i * 7 + 3);
    const qsizetype blocks = (length + xmodem::BLOCK_SIZE - 1) / xmodem::BLOCK_SIZE;

    fuzzing::ScriptedModule module(data + 1, size - 1);
    quint64 counted = 0;
    TarvexaModuleUpdate link = fuzzing::quiet_link(module, [&](quint64 acked) {
        // One block at a time; a new attempt counts from its first block.
        if (acked != counted + xmodem::BLOCK_SIZE && acked != quint64(xmodem::BLOCK_SIZE))
            fail();
        counted = acked;
    });
    link.open_serial_port(QStringLiteral("scripted"), 115200);
    auto buffer = std::make_shared<QBuffer>();
    buffer->setData(image);
    buffer->open(QIODevice::ReadOnly);
    bool succeeded = false;
    try {
        link.update_image(QStringLiteral("a4000"), QStringLiteral("image.bin"), buffer);
        succeeded = true;
    } catch (const Stopped&) {
        if (!module.stopped())
            fail();
    } catch (const LinkError& e) {
        if (e.text() != QLatin1String("Could not update module")
            && !e.text().startsWith(QLatin1String("partition error")))
            fail();
    }
    const int acked_blocks = check_writes(module.written(), "a4000", image);
    if (succeeded) {
        if (acked_blocks != blocks || counted != quint64(blocks) * xmodem::BLOCK_SIZE
            || module.written().back() != QByteArray(1, xmodem::EOT) || buffer->isOpen())
            fail();
    }
    return 0;
}
