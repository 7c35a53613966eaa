/*
 * Mounts in the constructor and unmounts in the destructor, which leaves the path alone if
 * mounting failed.
 */
#include "Tmpfs.h"

#include <QFile>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

Tmpfs::Tmpfs(const QString &where, qint64 bytes)
    : m_where(where)
{
    const QByteArray options = "size=" + QByteArray::number(bytes);
    m_mounted = ::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0, options.constData()) == 0;
    if (!m_mounted)
        m_reason = QStringLiteral("cannot mount a tmpfs (needs root): %1").arg(QString::fromUtf8(std::strerror(errno)));
}

Tmpfs::~Tmpfs()
{
    // Detaching works even with files still open there, where a plain unmount fails as busy.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_where).constData(), MNT_DETACH);
}
