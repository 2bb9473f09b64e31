// Running the engine in one or two passes.

#include "engine/engineplatform.h"
#include "engine/fileops.h"
#include "engine/nativebridge.h"

#include "platform/errors.h"
#include "platform/processrunner.h"
#include "platform/standarddirectories.h"

namespace {

// What one engine pass is asked for, whatever scale the user chose; other scales come from a
// second pass, a resize or both.
constexpr int engineFactor = 4;

// Deletes the oriented input when the run ends, whether it succeeded or failed.
class RemoveWhenDone {
public:
    explicit RemoveWhenDone(QString path) : m_path(std::move(path)) {}
    ~RemoveWhenDone() { removeInBackground(m_path); }
    // A copy would delete the same file a second time, and possibly while the other holder still
    // needs it.
    RemoveWhenDone(const RemoveWhenDone &) = delete;
    RemoveWhenDone &operator=(const RemoveWhenDone &) = delete;

private:
    QString m_path;
};

} // namespace

QCoro::Task<UpscaleResult> NativeBridge::upscaleImage(QString inputPath, ModelType model, int scale) {
    const QString temporary = StandardDirectories::instance().temporary();
    const QString name = baseName(inputPath) + QLatin1Char('_') + QString::number(scale) +
                         QStringLiteral("x_") + modelValueName(model) + QLatin1Char('_') + timeStamp() +
                         QStringLiteral(".png");
    const QString resultPath = joinPath(temporary, name);

    // Must finish first: upscaleImageWindows starts the program and names the models folder
    // without checking that either is installed.
    co_await prepareModel(model);
    const QString outputPath = co_await upscaleImageWindows(inputPath, model, resultPath, scale);
    co_return UpscaleResult{outputPath, QStringLiteral("Upscaled")};
}

QCoro::Task<QString> NativeBridge::upscaleImageWindows(QString inputPath, ModelType model, QString outputPath,
                                                       int scale) {
    const QString engineDir = co_await windowsEngineDir();
    const QString program = joinPath(engineDir, enginePlatform().programName);
    const QString modelsDir = joinPath(engineDir, QStringLiteral("models"));
    const QString modelName = engineModelName(model);

    // Picks the smallest engine result that reaches the scale, up to two passes. Scale 2 gives
    // factor 4 in one pass and then a resize; 4 is exact; 8 gives factor 16 in two passes and then
    // a resize; 16 is exact. Above 16 the factor stays 16 and the resize enlarges.
    const int factor = scale > engineFactor ? engineFactor * engineFactor : engineFactor;
    const int passes = factor == engineFactor ? 1 : 2;
    const bool exactFromEngine = scale == factor;
    // An exact result goes straight to the output path; otherwise the engine writes an
    // intermediate file that the resize below reads.
    const QString engineTarget =
        exactFromEngine
            ? outputPath
            : joinPath(engineDir, QStringLiteral("native_") + timeStamp() + QStringLiteral(".png"));

    const QString orientedInput = co_await normalizeWindowsInputImage(engineDir, inputPath);
    // Lives until the coroutine ends, so the file is still there when the target size is measured
    // after the last pass.
    const RemoveWhenDone removeOrientedInput(orientedInput);

    QString currentInput = orientedInput;
    for (int pass = 0; pass < passes; ++pass) {
        const bool last = pass == passes - 1;
        const QString passOutput =
            last ? engineTarget
                 : joinPath(engineDir, QStringLiteral("stage_") + timeStamp() + QLatin1Char('_') +
                                           QString::number(pass) + QStringLiteral(".png"));
        // Each pass gets the fixed factor, not the requested scale, because the passes multiply:
        // two of them make 16.
        const QStringList arguments{
            QStringLiteral("-i"), currentInput,        QStringLiteral("-o"), passOutput,
            QStringLiteral("-n"), modelName,           QStringLiteral("-s"), QString::number(engineFactor),
            QStringLiteral("-m"), modelsDir,           QStringLiteral("-f"), QStringLiteral("png"),
            QStringLiteral("-t"), QStringLiteral("0"),
        };
        const ProcessOutcome outcome = co_await ProcessRunner::run(program, arguments, engineDir);
        // A crash is a failure even when the system reports it with a zero code.
        if (outcome.exitCode != 0 || outcome.crashed) {
            throw Exception(QStringLiteral("Windows NCNN upscale failed: ") + outcome.standardError +
                            outcome.standardOutput);
        }
        // Only a stage file from the previous pass is dropped here. The oriented input is still
        // needed for the target size and belongs to the guard above.
        if (currentInput != orientedInput) {
            removeInBackground(currentInput);
        }
        currentInput = passOutput;
    }

    if (!exactFromEngine) {
        // The target is measured from the oriented input, not from the engine's file. An input of
        // 1000 x 600 at scale 3 gives 3000 x 1800, while the engine was asked for 4000 x 2400.
        const int targetWidth = co_await scaledWidth(orientedInput, scale);
        const int targetHeight = co_await scaledHeight(orientedInput, scale);
        co_await resizePng(engineTarget, outputPath, targetWidth, targetHeight);
        removeInBackground(engineTarget);
    }
    co_return outputPath;
}
