/*
 * Reads an entry's key texts in table order, skipping empty slots: Next gives F8, then PgDown.
 */
#pragma once

#include "keytable.h"

#include <QKeySequence>
#include <QList>

// An entry's keys as Qt's key sequences.
inline QList<QKeySequence> KeySequences(const KeyTable::Entry &entry)
{
    QList<QKeySequence> sequences;
    for (const KeyTable::Key &key : entry.keys)
        if (key.sequence)
            sequences.append(
                QKeySequence(QString::fromUtf8(key.sequence), QKeySequence::PortableText));
    return sequences;
}
