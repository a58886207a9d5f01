#pragma once
// A one-line progress display for a terminal: bar, bytes done and total, rate and time left,
// redrawn in place with a carriage return. Redraws are limited to a few per second.
#include <QElapsedTimer>
#include <QString>
#include <cstdio>

namespace quillark {

class ProgressBar {
public:
    explicit ProgressBar(std::FILE* out, int width = 30);

    // Text drawn before the bar on every redraw (the line the bar continues), none by default.
    void set_prefix(const QString& prefix) { m_prefix = prefix; }
    void start(qint64 total);
    void update(qint64 done);
    // Draws the last state and ends the line; nothing when the bar never started.
    void finish();
    // Draws the last state and leaves the line open for the caller to end.
    void finish_inline();
    bool active() const { return m_active; }

    // The line for `done` of `total` bytes after `elapsed_ms`, without carriage return.
    static QString render(qint64 done, qint64 total, qint64 elapsed_ms, int width);

private:
    void draw();

    std::FILE* m_out;
    QString m_prefix;
    int m_width;
    qint64 m_total = 0;
    qint64 m_done = 0;
    bool m_active = false;
    QElapsedTimer m_clock;
    qint64 m_lastDraw = -1;
};

} // namespace quillark
