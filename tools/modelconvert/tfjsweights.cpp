// SPDX-License-Identifier: GPL-3.0-or-later
#include "tfjsweights.h"

#include "tfjsmodelconverter.h"

#include <QDir>
#include <QFile>
#include <QFloat16>
#include <QJsonObject>
#include <QStringList>
#include <QtEndian>

#include <cstring>

namespace tfjs {

// Decodes the binary weights of a TensorFlow.js model into float tensors keyed by name.
// readWeights goes through the manifest group by group and joins the shards it gets from readFile;
// for each entry, readShape then gives the number of values, readStorage how they are stored, and
// decode turns that slice of bytes into floats. One running offset per group ties these steps
// together, so the entries have to be handled in the order they are listed. A problem found on the
// way goes through fail, which throws, so the caller gets all the tensors or none.
[[noreturn]] void fail(const QString &message) {
    throw ModelConversionError(message);
}

// Since fail never returns, readAll is reached only with an open file.
QByteArray readFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    }
    return file.readAll();
}

// An empty shape, that of a scalar, gives "[]".
QString shapeText(const QList<qint64> &shape) {
    QStringList parts;
    for (qint64 size : shape) {
        parts << QString::number(size);
    }
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

namespace {

// JSON numbers are doubles, so each size has to prove itself a whole, non-negative number. Zero
// passes and later makes a tensor without values.
QList<qint64> readShape(const QJsonObject &entry, const QString &name) {
    QList<qint64> shape;
    for (const QJsonValue &size : entry.value(QLatin1String("shape")).toArray()) {
        if (!size.isDouble() || size.toDouble() < 0 || size.toDouble() != qint64(size.toDouble())) {
            fail(QStringLiteral("Tensor %1 has an invalid shape").arg(name));
        }
        shape << qint64(size.toDouble());
    }
    return shape;
}

// The stored form of one manifest entry: plain float32, 8- or 16-bit affine quantised
// (each stored q stands for q * scale + min) or float16.
struct Storage {
    enum Kind { float32, uint8, uint16, float16 } kind;
    int bytesPerValue;
    // Both are used by decode for uint8 and uint16 only; the two float kinds leave them at their
    // defaults.
    double min = 0;
    double scale = 1;
};

// The outer dtype is the type of the decoded tensor and has to be float32; the one inside
// "quantization" tells how the values are stored in the shards.
Storage readStorage(const QJsonObject &entry, const QString &name) {
    const QString dtype = entry.value(QLatin1String("dtype")).toString();
    if (dtype != QLatin1String("float32")) {
        fail(QStringLiteral("Tensor %1 has dtype \"%2\"; only float32 weights are supported")
                 .arg(name, dtype));
    }
    if (!entry.contains(QLatin1String("quantization"))) {
        return {Storage::float32, 4};
    }
    const QJsonObject quantization = entry.value(QLatin1String("quantization")).toObject();
    const QString stored = quantization.value(QLatin1String("dtype")).toString();
    if (stored == QLatin1String("float16")) {
        return {Storage::float16, 2};
    }
    // With other types refused here, whatever is not uint8 further down must be uint16.
    if (stored != QLatin1String("uint8") && stored != QLatin1String("uint16")) {
        fail(QStringLiteral("Tensor %1 is quantised as \"%2\", which is not supported").arg(name, stored));
    }
    const QJsonValue min = quantization.value(QLatin1String("min"));
    const QJsonValue scale = quantization.value(QLatin1String("scale"));
    if (!min.isDouble() || !scale.isDouble()) {
        fail(QStringLiteral("Tensor %1 is quantised without a numeric min and scale").arg(name));
    }
    if (stored == QLatin1String("uint8")) {
        return {Storage::uint8, 1, min.toDouble(), scale.toDouble()};
    }
    return {Storage::uint16, 2, min.toDouble(), scale.toDouble()};
}

// Checks no bounds itself: the caller has to make sure that data holds count * bytesPerValue
// bytes.
std::vector<float> decode(const Storage &storage, const uchar *data, qint64 count) {
    std::vector<float> values(count);
    for (qint64 i = 0; i < count; ++i) {
        switch (storage.kind) {
        case Storage::float32:
            // Reads byte by byte where needed, as the address may be unaligned: after a uint8
            // tensor of 3 values the next one starts at offset 3.
            values[i] = qFromLittleEndian<float>(data + 4 * i);
            break;
        case Storage::uint8:
            // With scale 0.01 and min -1, a stored 255 becomes 1.55. The sum is done in double and
            // narrowed once.
            values[i] = float(data[i] * storage.scale + storage.min);
            break;
        case Storage::uint16:
            values[i] = float(qFromLittleEndian<quint16>(data + 2 * i) * storage.scale + storage.min);
            break;
        case Storage::float16: {
            const quint16 bits = qFromLittleEndian<quint16>(data + 2 * i);
            qfloat16 half;
            // Copies the bit pattern; converting the integer instead would turn 0x3C00 into 15360
            // rather than 1.0.
            std::memcpy(static_cast<void *>(&half), &bits, sizeof bits);
            values[i] = float(half);
            break;
        }
        }
    }
    return values;
}

} // namespace

QHash<QString, Tensor> readWeights(const QJsonArray &manifest, const QString &folder) {
    QHash<QString, Tensor> tensors;
    for (const QJsonValue &groupValue : manifest) {
        const QJsonObject group = groupValue.toObject();
        // The shards are joined before decoding because a tensor may begin in one and end in the
        // next.
        QByteArray buffer;
        for (const QJsonValue &path : group.value(QLatin1String("paths")).toArray()) {
            buffer += readFile(QDir(folder).filePath(path.toString()));
        }
        qint64 offset = 0;
        for (const QJsonValue &entryValue : group.value(QLatin1String("weights")).toArray()) {
            const QJsonObject entry = entryValue.toObject();
            const QString name = entry.value(QLatin1String("name")).toString();
            // Inserting into the hash would otherwise silently replace the earlier tensor.
            if (tensors.contains(name)) {
                fail(QStringLiteral("Tensor %1 is listed twice in the weights manifest").arg(name));
            }
            Tensor tensor;
            tensor.shape = readShape(entry, name);
            const Storage storage = readStorage(entry, name);
            // Starts at 1 so that a scalar counts as one value. A shape of [3,3,3,16] gives 432
            // values: 1728 bytes as float32, 432 as uint8.
            qint64 count = 1;
            for (qint64 size : tensor.shape) {
                count *= size;
            }
            const qint64 bytes = count * storage.bytesPerValue;
            if (buffer.size() - offset < bytes) {
                fail(QStringLiteral("The weight shards end inside tensor %1: it needs %2 bytes at offset %3, "
                                    "but only %4 remain")
                         .arg(name)
                         .arg(bytes)
                         .arg(offset)
                         .arg(buffer.size() - offset));
            }
            tensor.values =
                decode(storage, reinterpret_cast<const uchar *>(buffer.constData()) + offset, count);
            offset += bytes;
            tensors.insert(name, std::move(tensor));
        }
        // Bytes left over mean that manifest and shards do not belong together, so the tensors
        // already decoded can't be relied on either.
        if (offset != buffer.size()) {
            fail(QStringLiteral("The weight shards hold %1 bytes, but the manifest describes %2")
                     .arg(buffer.size())
                     .arg(offset));
        }
    }
    return tensors;
}

} // namespace tfjs
