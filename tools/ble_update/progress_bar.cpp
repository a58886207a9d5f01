#include "progress_bar.h"

namespace quillark {

namespace {

constexpr qint64 REDRAW_MS = 100;

QString kib(qint64 bytes)
{
    return QString::number(double(bytes) / 1024.0, 'f', 1);
}

// Minutes aren't padded below an hour: 65 gives 1:05, 3725 gives 1:02:05.
QString clock_text(qint64 seconds)
{
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

ProgressBar::ProgressBar(std::FILE* out, int width)
    : m_out(out)
    , m_width(width)
{
}

QString ProgressBar::render(qint64 done, qint64 total, qint64 elapsed_ms, int width)
{
    // An empty total counts as complete, which also avoids dividing by zero.
    const double share = total > 0 ? double(done) / double(total) : 1.0;
    const int filled = int(share * width);
    QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#'))
        + QString(width - filled, QLatin1Char(' '))
        + QStringLiteral("] %1% %2/%3 KiB").arg(int(share * 100), 3).arg(kib(done), kib(total));
    if (elapsed_ms > 0 && done > 0) {
        // Average since start(), not the current speed: 102400 of 204800 bytes in 2000 ms is 51200
        // bytes/s, shown as 50.0 KiB/s with 0:02 left.
        const double rate = double(done) * 1000.0 / double(elapsed_ms);
        line += QStringLiteral("  %1 KiB/s").arg(QString::number(rate / 1024.0, 'f', 1));
        if (done < total)
            line += QStringLiteral("  %1 left").arg(clock_text(qint64(double(total - done) / rate + 0.5)));
        else
            line += QStringLiteral("  %1").arg(clock_text(elapsed_ms / 1000));
    }
    return line;
}

void ProgressBar::start(qint64 total)
{
    m_total = total;
    m_done = 0;
    m_active = true;
    m_clock.start();
    m_lastDraw = -1;
    draw();
}

void ProgressBar::update(qint64 done)
{
    if (!m_active)
        return;
    m_done = done;
    const qint64 now = m_clock.elapsed();
    // A count that reaches the total skips the 100 ms limit, so the full bar is not held back.
    if (m_lastDraw >= 0 && now - m_lastDraw < REDRAW_MS && done < m_total)
        return;
    draw();
}

void ProgressBar::finish()
{
    if (!m_active)
        return;
    draw();
    std::fputc('\n', m_out);
    std::fflush(m_out);
    m_active = false;
}

void ProgressBar::finish_inline()
{
    if (!m_active)
        return;
    draw();
    m_active = false;
}

void ProgressBar::draw()
{
    m_lastDraw = m_clock.elapsed();
    // Clear to the end of the line: the new text may be shorter than the last.
    const QByteArray line = "\r" + m_prefix.toLocal8Bit()
        + render(m_done, m_total, m_lastDraw, m_width).toLocal8Bit() + "\x1b[K";
    std::fwrite(line.constData(), 1, std::size_t(line.size()), m_out);
    std::fflush(m_out);
}

} // namespace quillark
