// SPDX-License-Identifier: GPL-3.0-or-later
// Build tool: converts a TensorFlow.js layers model into the ncnn files the upscale engine loads.
// Usage: corvane-modelconvert MODEL_JSON OUT_PARAM OUT_BIN

#include "tfjsmodelconverter.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "Usage: corvane-modelconvert MODEL_JSON OUT_PARAM OUT_BIN\n");
        return 2;
    }
    try {
        const NcnnModel model = TfjsModelConverter::convertFile(arguments.at(1));
        TfjsModelConverter::writeModel(model, arguments.at(2), arguments.at(3));
    } catch (const ModelConversionError &error) {
        std::fprintf(stderr, "corvane-modelconvert: %s\n", error.what());
        return 1;
    }
    return 0;
}
