// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/upscalestep.h"

#include "bridge/temporaryfiles.h"
#include "platform/background.h"

#include <exception>

QCoro::Task<UpscaledImage> upscaleAndSave(std::shared_ptr<UpscaleBridge> engine, QString source,
                                          std::function<UpscaleChoices()> choices,
                                          std::function<void(const QString &resultPath)> upscaled,
                                          std::shared_ptr<UpscaleControl> control) {
    // Set once the engine has delivered, so it also tells the code below whether there is a
    // temporary file to remove.
    std::optional<QString> resultPath;
    // C++ allows no co_await inside a catch block, so the exception is kept here and thrown on
    // after the removal has been awaited.
    std::exception_ptr failure;
    try {
        UpscaleChoices chosen = choices();
        const UpscaleResult result =
            co_await engine->upscaleImage(source, chosen.model, chosen.scale, control);
        resultPath = result.outputPath;
        if (control) {
            // Throws inside the try, so a stop here, or an exception from `upscaled`, takes the
            // same path through the removal.
            control->throwIfCancelled();
        }
        // An empty std::function throws when called, hence the test.
        if (upscaled) {
            upscaled(result.outputPath);
        }
        chosen = choices();
        const QString saved = co_await engine->saveImage(result.outputPath, chosen.model, source,
                                                         chosen.outputFolder, chosen.scale, control);
        co_return UpscaledImage{result.outputPath, saved};
    } catch (...) {
        failure = std::current_exception();
    }
    if (resultPath) {
        auto remove = [path = *resultPath] {
            TemporaryFiles::remove(path);
        }; // not inside co_await: g++ 12 frees it twice
        try {
            co_await runInBackground(std::move(remove));
        } catch (...) {
        }
    }
    std::rethrow_exception(failure);
}
