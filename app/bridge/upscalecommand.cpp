#include "bridge/upscalecommand.h"

#include "bridge/nativebridge.h"
#include "bridge/temporaryfiles.h"

#include "platform/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

QString absolute(const QString &path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

std::optional<ModelType> modelNamed(const QString &name) {
    if (name == QLatin1String("digital-art")) {
        return ModelType::anime;
    }
    if (name == QLatin1String("photo")) {
        return ModelType::standard;
    }
    return std::nullopt;
}

} // namespace

QString UpscaleCommand::usage() {
    return QStringLiteral(
        "Usage: corvane-upscale [--model digital-art|photo] [--scale N] [--output FOLDER] FILE...\n"
        "\n"
        "Upscales each PNG, JPEG or WebP file in turn and saves the result as PNG.\n"
        "\n"
        "  --model NAME     digital-art (default) or photo\n"
        "  --scale N        1 to 16 (default 4)\n"
        "  --output FOLDER  where results go (default: Upscaled Images in the downloads folder)\n"
        "  --help           show this text\n"
        "\n"
        "Prints one line per file: where it was saved, or why it failed.\n"
        "Exit code: 0 when every file was saved, 1 when any failed, 2 on a usage error.\n");
}

std::variant<UpscaleCommand::Options, QString> UpscaleCommand::parse(const QStringList &arguments) {
    Options options;
    bool onlyFiles = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (onlyFiles || argument == QLatin1String("-") || !argument.startsWith(QLatin1Char('-'))) {
            options.files << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            onlyFiles = true;
            continue;
        }
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            options.help = true;
            continue;
        }
        // "--name value" and "--name=value" alike.
        QString name = argument;
        std::optional<QString> value;
        if (const qsizetype equals = argument.indexOf(QLatin1Char('=')); equals > 0) {
            name = argument.left(equals);
            value = argument.mid(equals + 1);
        }
        if (name != QLatin1String("--model") && name != QLatin1String("--scale") &&
            name != QLatin1String("--output")) {
            return QStringLiteral("unknown option %1").arg(argument);
        }
        if (!value) {
            if (i + 1 >= arguments.size()) {
                return QStringLiteral("%1 needs a value").arg(name);
            }
            value = arguments.at(++i);
        }
        if (name == QLatin1String("--model")) {
            const std::optional<ModelType> model = modelNamed(*value);
            if (!model) {
                return QStringLiteral("unknown model \"%1\" (digital-art or photo)").arg(*value);
            }
            options.model = *model;
        } else if (name == QLatin1String("--scale")) {
            bool ok = false;
            const int scale = value->toInt(&ok);
            if (!ok || scale < 1 || scale > 16) {
                return QStringLiteral("scale must be a whole number from 1 to 16, not \"%1\"").arg(*value);
            }
            options.scale = scale;
        } else {
            if (value->isEmpty()) {
                return QStringLiteral("--output needs a folder");
            }
            options.outputFolder = absolute(*value);
        }
    }
    if (!options.help && options.files.isEmpty()) {
        return QStringLiteral("no files given");
    }
    return options;
}

QCoro::Task<int> UpscaleCommand::run(QStringList arguments, QTextStream &out, QTextStream &err) {
    const std::variant<Options, QString> parsed = parse(arguments);
    if (const QString *problem = std::get_if<QString>(&parsed)) {
        err << "corvane-upscale: " << *problem << "\n\n" << usage() << Qt::flush;
        co_return usageError;
    }
    const Options &options = std::get<Options>(parsed);
    if (options.help) {
        out << usage() << Qt::flush;
        co_return allSaved;
    }

    err << "Preparing the " << modelLabel(options.model) << " engine..." << Qt::endl;
    try {
        co_await NativeBridge::prepareModel(options.model);
    } catch (const std::exception &error) {
        err << "Engine failed: " << errorText(error) << Qt::endl;
        co_return someFailed;
    }

    int failed = 0;
    const auto total = options.files.size();
    for (qsizetype index = 0; index < total; ++index) {
        const QString source = absolute(options.files.at(index));
        err << "[" << index + 1 << "/" << total << "] " << options.scale << "x " << source << Qt::endl;
        std::optional<QString> resultPath;
        try {
            const UpscaleResult result =
                co_await NativeBridge::upscaleImage(source, options.model, options.scale);
            resultPath = result.outputPath;
            const QString saved = co_await NativeBridge::saveImage(result.outputPath, options.model, source,
                                                                   options.outputFolder, options.scale);
            out << saved << Qt::endl;
        } catch (const std::exception &error) {
            out << errorText(error) << Qt::endl;
            ++failed;
        }
        // The app keeps the result for its preview; here nothing will look at it again.
        if (resultPath) {
            TemporaryFiles::remove(*resultPath);
        }
    }
    err << (total - failed) << " saved, " << failed << " failed" << Qt::endl;
    co_return failed == 0 ? allSaved : someFailed;
}
