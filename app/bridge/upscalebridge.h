// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bridge/modeltype.h"
#include "bridge/nativebridge.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// What a batch of upscales needs of the engine bridge, so tests can run one against a fake engine.
class UpscaleBridge {
public:
    virtual ~UpscaleBridge() = default;

    virtual QCoro::Task<QString> prepareModel(ModelType model) = 0;
    // The control (may be null) hears of progress and stages and stops the call; see NativeBridge.
    virtual QCoro::Task<UpscaleResult> upscaleImage(QString inputPath, ModelType model, int scale,
                                                    std::shared_ptr<UpscaleControl> control) = 0;
    virtual QCoro::Task<QString> saveImage(QString resultPath, ModelType model, QString sourcePath,
                                           std::optional<QString> outputFolder, int scale,
                                           std::shared_ptr<UpscaleControl> control) = 0;
};

// The real engine.
class NativeUpscaleBridge : public UpscaleBridge {
public:
    QCoro::Task<QString> prepareModel(ModelType model) override;
    QCoro::Task<UpscaleResult> upscaleImage(QString inputPath, ModelType model, int scale,
                                            std::shared_ptr<UpscaleControl> control) override;
    QCoro::Task<QString> saveImage(QString resultPath, ModelType model, QString sourcePath,
                                   std::optional<QString> outputFolder, int scale,
                                   std::shared_ptr<UpscaleControl> control) override;
};
