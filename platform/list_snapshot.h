#pragma once

#include <QList>
#include <QMap>

namespace platform {

// A copy of a list that shares no storage with it. Qt's lists share their elements until one side
// writes, and the writing side decides whether it may write in place from an unsynchronised read
// of how many lists share the storage. A list that is copied under a lock and read on another
// thread, while the original goes on being changed under that lock, must therefore not share: the
// copy is taken element by element while the lock is held.
template <typename T>
QList<T> snapshotOf(const QList<T> &list)
{
    return QList<T>(list.cbegin(), list.cend());
}

// The same for a map: a tree of its own, its entries copied while the lock is held.
template <typename K, typename V>
QMap<K, V> snapshotOf(const QMap<K, V> &map)
{
    return QMap<K, V>(map.toStdMap());
}

} // namespace platform
