#include "Durability.h"

void writeOutFile(const Folder &, const std::string &, const FileIdentity &)
{
    // A durable run's files were flushed through the writer's own handle before it closed (see
    // writeFile): opening each again afterwards would fail whenever a viewer, an indexer or an
    // antivirus holds it without sharing the right to write.
}

void writeOutRange(const Folder &, const std::string &, const FileIdentity &, std::uint64_t, std::size_t)
{
    // Read past the cache (see readRange), a range is written out by the system first, as a
    // file is before readFile's read.
}

void writeOutFolder(const Folder &)
{
    // Windows has no call for one folder's entries: NTFS keeps them in its journal, which the
    // FlushFileBuffers of each file commits with them.
}

bool writeOutVolume(const Folder &)
{
    // Each file is read past the cache (see readFile), and the system writes a file's pending
    // pages before such a read; there is nothing to ask for the whole volume without the right
    // to open it.
    return false;
}
