#include "bridge/engineplatform.h"

const EnginePlatform &windowsEnginePlatform() {
    static const EnginePlatform table{
        QStringLiteral("windows/realesrgan-ncnn-vulkan/"),
        QStringLiteral("realesrgan-ncnn-vulkan.exe"),
        {QStringLiteral("vcomp140.dll"), QStringLiteral("vcomp140d.dll")},
        QStringLiteral("windows_ncnn_engine"),
        // The reference engine states no limit of its own and holds the whole image in memory;
        // the same bound as our engine keeps its memory within reach of a desktop.
        qint64(1) << 28,
        1 << 20,
        QStringLiteral("Windows NCNN upscale failed: "),
    };
    return table;
}

const EnginePlatform &linuxEnginePlatform() {
    static const EnginePlatform table{
        QStringLiteral("linux/realesrgan-ncnn-vulkan/"),
        QStringLiteral("realesrgan-ncnn-vulkan"),
        {},
        QStringLiteral("linux_ncnn_engine"),
        // Our engine's decoders refuse more than 2^28 pixels or 2^20 on a side.
        qint64(1) << 28,
        1 << 20,
        QStringLiteral("Engine upscale failed: "),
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
