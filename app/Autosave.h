// Autosave journals: the text of a room with unsaved changes, kept in the library folder's
// "Autosave" folder (never over the room itself) so that a crash or a killed editor loses at most
// the last interval of work. Each journal "<hash>.tansy" has a small index "<hash>.json" beside it
// naming the room's path and the time of writing; the hash is of the room's full path. Every write
// is the crash-safe save: a journal is either the old one or the new one, never half of each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "KuString.h"

class Autosave {
public:
    // "<library>/Autosave/<hash>.tansy" and its index, for a room path (autoreleased); null without
    // a library folder or a path. The hash is of the resolved path, so a relative path and the
    // absolute one share a journal.
    static KuString* journalPath(KuString* roomPath);
    static KuString* indexPath(KuString* roomPath);

    // Writes the journal, then its index; true when both reached the disk.
    static bool write(KuString* roomPath, KuString* text);
    // Removes the journal and its index; nothing when there is none.
    static void remove(KuString* roomPath);

    // A journal of this room written after the room was last changed on disk, whose index names
    // this room: its text (autoreleased) and when it was written. Null otherwise.
    static KuString* newerJournal(KuString* roomPath, time_t* writtenAt);

    // FNV-1a over the bytes: stable across runs and machines, which a standard library hash is not.
    static uint64_t hash(const char* bytes, size_t n);
    // The hash naming a room's journal: 16 lowercase hex digits.
    static std::string hashOfPath(const std::string& path);
    // The path as the file system resolves it, or as given when it does not exist.
    static std::string resolvedPath(KuString* roomPath);

    // Seconds of a steady clock: what the editor measures autosave intervals with. Tests replace it;
    // null restores the real one.
    static double now();
    static void setClock(double (*clock)());
};
