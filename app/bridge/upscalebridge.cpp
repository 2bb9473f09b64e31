// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/upscalebridge.h"

// Forwards each call of the bridge interface to the NativeBridge function of the same name and
// awaits it, so results and exceptions reach the caller unchanged. The object holds no state, and
// the shared control is passed on as given, null included.
QCoro::Task<QString> NativeUpscaleBridge::prepareModel(ModelType model) {
    co_return co_await NativeBridge::prepareModel(model);
}

QCoro::Task<UpscaleResult> NativeUpscaleBridge::upscaleImage(QString inputPath, ModelType model, int scale,
                                                             std::shared_ptr<UpscaleControl> control) {
    co_return co_await NativeBridge::upscaleImage(inputPath, model, scale, control);
}

QCoro::Task<QString> NativeUpscaleBridge::saveImage(QString resultPath, ModelType model, QString sourcePath,
                                                    std::optional<QString> outputFolder, int scale,
                                                    std::shared_ptr<UpscaleControl> control) {
    co_return co_await NativeBridge::saveImage(resultPath, model, sourcePath, outputFolder, scale, control);
}
