#pragma once

#include <QString>
#include <QTemporaryDir>

// A small ext4 file system, made in an image file and mounted through a loop device for
// the life of the object: the kind of volume a user's program folder is likely to be on,
// small enough to fill. Needs root and loop devices; isMounted() says whether it worked
// and reason() why not.
class Ext4Volume
{
public:
    Ext4Volume(const QString &where, qint64 bytes);
    ~Ext4Volume();
    Ext4Volume(const Ext4Volume &) = delete;
    Ext4Volume &operator=(const Ext4Volume &) = delete;

    bool isMounted() const { return m_mounted; }
    QString reason() const { return m_reason; }

private:
    QString m_where;
    QTemporaryDir m_imageFolder;
    bool m_mounted = false;
    QString m_reason;
};
