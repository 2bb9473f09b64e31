/*
 * Gives callers the engine's paths and file names for a platform, as one constant table each for
 * Windows and Linux, built on first call and shared by reference. enginePlatform picks by build
 * target, with the Linux table for anything but Windows.
 */
#include "engine/engineplatform.h"

const EnginePlatform &windowsEnginePlatform() {
    static const EnginePlatform table{
        QStringLiteral("windows/realesrgan-ncnn-vulkan/"),
        QStringLiteral("realesrgan-ncnn-vulkan.exe"),
        {QStringLiteral("vcomp140.dll"), QStringLiteral("vcomp140d.dll")},
        QStringLiteral("windows_ncnn_engine"),
    };
    return table;
}

const EnginePlatform &linuxEnginePlatform() {
    static const EnginePlatform table{
        QStringLiteral("linux/realesrgan-ncnn-vulkan/"),
        QStringLiteral("realesrgan-ncnn-vulkan"),
        {},
        QStringLiteral("linux_ncnn_engine"),
    };
    return table;
}

const EnginePlatform &enginePlatform() {
#ifdef Q_OS_WIN
    return windowsEnginePlatform();
#else
    return linuxEnginePlatform();
#endif
}
