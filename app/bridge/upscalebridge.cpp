#include "bridge/upscalebridge.h"

QCoro::Task<QString> NativeUpscaleBridge::prepareModel(ModelType model) {
    co_return co_await NativeBridge::prepareModel(model);
}

QCoro::Task<UpscaleResult> NativeUpscaleBridge::upscaleImage(QString inputPath, ModelType model, int scale) {
    co_return co_await NativeBridge::upscaleImage(inputPath, model, scale);
}

QCoro::Task<QString> NativeUpscaleBridge::saveImage(QString resultPath, ModelType model, QString sourcePath,
                                                    std::optional<QString> outputFolder, int scale) {
    co_return co_await NativeBridge::saveImage(resultPath, model, sourcePath, outputFolder, scale);
}
