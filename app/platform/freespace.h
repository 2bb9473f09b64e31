// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

// How many bytes may still be written in a folder's file system. Behind an interface so tests
// can try a full disk without filling one.
class FreeSpace {
public:
    virtual ~FreeSpace() = default;
    // Bytes available to this user. When the system cannot tell, the largest value: nothing is
    // refused on a guess, and a full disk still shows up as the writer's own error.
    virtual qint64 bytesAvailable(const QString &folder) = 0;

    // The service in use; the system's own unless a test installed another.
    static FreeSpace &instance();
    static void setInstance(std::shared_ptr<FreeSpace> freeSpace);
};

class SystemFreeSpace : public FreeSpace {
public:
    qint64 bytesAvailable(const QString &folder) override;
};
