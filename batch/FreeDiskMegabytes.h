#pragma once

#include <QString>
#include <QtGlobal>

// Bytes to megabytes of 1,048,576 bytes, rounded half to even. A volume too large
// for 32 bits saturates instead of wrapping to a negative amount.
qint32 megabytesFromBytes(quint64 bytes);

// The megabytes available to this user on the volume holding folder, read afresh.
// Throws BatchError naming the folder and the reason when the volume cannot be asked.
qint32 FreeDiskMegabytes(const QString &folder);
