// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/freespace.h"

#include "platform/serviceslot.h"

#include <QStorageInfo>

#include <limits>

// Reports free bytes through one replaceable service, created on first use. Setting null makes the
// next instance() call create the system's own again. Don't keep the returned reference across
// setInstance(), which may destroy its object.
FreeSpace &FreeSpace::instance() {
    auto &freeSpace = serviceSlot<FreeSpace>();
    if (!freeSpace) {
        freeSpace = std::make_shared<SystemFreeSpace>();
    }
    return *freeSpace;
}

void FreeSpace::setInstance(std::shared_ptr<FreeSpace> freeSpace) {
    serviceSlot<FreeSpace>() = std::move(freeSpace);
}

qint64 SystemFreeSpace::bytesAvailable(const QString &folder) {
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady() || storage.bytesAvailable() < 0) {
        return std::numeric_limits<qint64>::max();
    }
    return storage.bytesAvailable();
}
