#pragma once
// The device end of a pseudo-terminal for the virtual adapter: raw mode, non-blocking reads
// announced through bytesReceived, writes buffered when the terminal is full.
#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <memory>

namespace quillark::sim {

class PtyMaster : public QObject {
    Q_OBJECT
public:
    PtyMaster(); // throws std::runtime_error when no pseudo-terminal can be opened
    ~PtyMaster() override;

    const QString& slave_path() const { return m_slavePath; }
    void write(const QByteArray& bytes);

signals:
    void bytesReceived(const QByteArray& bytes);

private:
    void on_readable();
    void on_writable();

    int m_master = -1;
    int m_keepSlave = -1; // held open so the master never sees a hang-up between host opens
    QString m_slavePath;
    QByteArray m_pending;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
};

} // namespace quillark::sim
