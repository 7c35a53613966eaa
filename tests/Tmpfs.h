#pragma once

#include <QString>

// A small tmpfs mounted for the life of the object, to fill a disk for real.
// Mounting needs root; isMounted() says whether it worked and reason() why not.
class Tmpfs
{
public:
    Tmpfs(const QString &where, qint64 bytes);
    ~Tmpfs();
    Tmpfs(const Tmpfs &) = delete;
    Tmpfs &operator=(const Tmpfs &) = delete;

    bool isMounted() const { return m_mounted; }
    QString reason() const { return m_reason; }

private:
    QString m_where;
    bool m_mounted = false;
    QString m_reason;
};
