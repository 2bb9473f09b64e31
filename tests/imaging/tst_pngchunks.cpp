// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/imagecodec.h"
#include "imaging/pngchunks.h"
#include "platform/errors.h"
#include "support/imagefixtures.h"

#include <QColorSpace>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using fixtures::pngChunkBytes;

namespace {

// Builds small PNGs chunk by chunk and checks what ImageCodec::addMetadata and
// PngChunks::checkWhole make of them. The helpers before the class make the chunk contents, and
// taggedPng() strings them into a file full of metadata that the copy has to replace. The copy
// tests write a PNG and a temporary file, run addMetadata(), then take the result apart with the
// fixtures and compare chunk types, payloads and decoded pixels. The damage tests give both
// functions the same broken bytes and expect the same reason from both.
const QByteArray signature("\x89PNG\r\n\x1a\n", 8);

QByteArray header(int colourType) {
    // Width 4 and height 3 go in big-endian at offsets 0 and 4, then bit depth 8 and the colour
    // type. The last three bytes (compression, filter, interlace) keep the zero they were filled
    // with, so the picture is not interlaced.
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(4, ihdr.data());
    qToBigEndian<quint32>(3, ihdr.data() + 4);
    ihdr[8] = 8;
    ihdr[9] = char(colourType);
    return ihdr;
}

// A 4 x 3 picture, grey (colour type 0) or RGB (2), whose image data is split over two chunks.
QList<QByteArray> imageData(int colourType) {
    const int bytesPerPixel = colourType == 0 ? 1 : 3;
    QByteArray rows;
    for (int y = 0; y < 3; ++y) {
        // Each row starts with its filter byte, where 0 means that the samples follow unfiltered.
        // An RGB row is thus 1 + 4 * 3 = 13 bytes and a grey one 1 + 4 = 5.
        rows.append('\0');
        for (int x = 0; x < 4 * bytesPerPixel; ++x) {
            // Neighbouring rows differ, so a lost or swapped row shows up when pixels are
            // compared. The largest RGB sample is 2 * 40 + 11 * 7 = 157, which fits a byte.
            rows.append(char(y * 40 + x * 7));
        }
    }
    // qCompress puts a four-byte length ahead of the zlib stream; a PNG holds the bare stream.
    const QByteArray data = qCompress(rows).mid(4);
    // Cut after five bytes, neither chunk is a complete stream, so the picture decodes only if the
    // copy keeps both and their order.
    return {pngChunkBytes("IDAT", data.left(5)), pngChunkBytes("IDAT", data.mid(5))};
}

// A PNG that already says all the things the copy replaces: its own profile, colour chunks, EXIF
// and a raw EXIF profile in text, with a comment between that stays.
QByteArray taggedPng(int colourType) {
    const QList<QByteArray> idat = imageData(colourType);
    return signature + pngChunkBytes("IHDR", header(colourType)) +
           pngChunkBytes("sRGB", QByteArray(1, '\0')) + pngChunkBytes("gAMA", QByteArray("\0\0\xb1\x8f", 4)) +
           pngChunkBytes("cHRM", QByteArray(32, '\1')) +
           pngChunkBytes("iCCP", QByteArray("old\0\0", 5) + qCompress("old profile").mid(4)) +
           pngChunkBytes("eXIf", "MM\0*old") +
           pngChunkBytes("tEXt", QByteArray("Raw profile type exif\0", 22) + "\nexif\n4\n00000000") +
           pngChunkBytes("tEXt", QByteArray("Comment\0kept", 12)) + idat.at(0) + idat.at(1) +
           pngChunkBytes("IEND", {});
}

// The pixels alone: Qt tags a picture with the PNG's profile, which is not what is compared here.
QImage pixelsOf(const QByteArray &png) {
    QImage image;
    // A failed load leaves a null image and reports nothing here, so the caller has to check the
    // size as well.
    image.loadFromData(png, "PNG");
    image.setColorSpace(QColorSpace());
    // One common format lets grey and RGB pictures go through the same comparison.
    return image.convertToFormat(QImage::Format_RGB888);
}

QByteArray profileOf(const QByteArray &iccp) {
    // The profile's name ends at the first NUL and one compression method byte follows, so the
    // stream starts two bytes on: with the name "ICC profile" the NUL is at 11 and the stream at
    // 13.
    const qsizetype nul = iccp.indexOf('\0');
    QByteArray zlib = iccp.mid(nul + 2);
    QByteArray sized(4, '\0'); // qUncompress wants the length first; an upper bound does
    qToBigEndian<quint32>(64 * 1024 * 1024, sized.data());
    return qUncompress(sized + zlib);
}

QByteArray camera() {
    // Big-endian, one entry (Make, ASCII, 8 bytes at offset 26), no next directory.
    QByteArray tiff("MM\0*\0\0\0\x08\0\x01\x01\x0f\0\x02\0\0\0\x08\0\0\0\x1a\0\0\0\0", 26);
    // The bytes before the value are 8 of header, 2 of entry count, 12 of entry and 4 of
    // next-directory offset. That makes 26 (0x1a), the offset the entry points to; another entry
    // would move the value and need a new offset.
    return tiff + QByteArray("Corvane\0", 8);
}

QByteArray iccWithSpace(const char *space) {
    QByteArray profile = fixtures::displayP3Profile();
    // An ICC header names its data colour space in bytes 16 to 19. The name has to be exactly four
    // characters, or the profile's length would no longer match the size field in its first four
    // bytes.
    profile.replace(16, 4, space);
    return profile;
}

} // namespace

// The tests share one temporary folder and use different file names in it; the data rows of one
// test reuse that test's names.
class TestPngChunks : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes) {
        return writeFile(m_dir.filePath(name), bytes);
    }

private Q_SLOTS:
    // The result holds exactly the metadata given, once, right after the header; the image data
    // and every other chunk are copied byte for byte.
    void copyGivesExactlyTheMetadata_data() {
        QTest::addColumn<int>("colourType");
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QByteArray>("exif");
        QTest::addColumn<QByteArray>("expectedProfile");
        QTest::addColumn<QByteArray>("expectedExif");
        const QByteArray p3 = fixtures::displayP3Profile();
        // An empty fixture would turn the rows that expect this profile into rows that expect
        // none, and they could pass without testing anything.
        QVERIFY(!p3.isEmpty());
        QTest::newRow("profile and EXIF") << 2 << p3 << camera() << p3 << camera();
        QTest::newRow("neither: the PNG's own go too")
            << 2 << QByteArray() << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("grey profile on a grey PNG")
            << 0 << iccWithSpace("GRAY") << QByteArray() << iccWithSpace("GRAY") << QByteArray();
        // The profile does not fit the picture's colour type and is dropped, but the EXIF given
        // with it is still written: one refused part does not stop the other.
        QTest::newRow("RGB profile on a grey PNG") << 0 << p3 << camera() << QByteArray() << camera();
        QTest::newRow("CMYK profile")
            << 2 << iccWithSpace("CMYK") << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("no ICC profile")
            << 2 << QByteArray(200, 'x') << QByteArray() << QByteArray() << QByteArray();
        // One byte less than the size field in the profile's header declares.
        QTest::newRow("profile cut short")
            << 2 << p3.left(p3.size() - 1) << QByteArray() << QByteArray() << QByteArray();
        QByteArray huge = p3 + QByteArray(PngChunks::maxIccProfile, '\0');
        // The size field is rewritten to the padded length, so the profile agrees with itself and
        // its length over the bound is what rules it out.
        qToBigEndian<quint32>(quint32(huge.size()), huge.data());
        QTest::newRow("profile over its bound") << 2 << huge << camera() << QByteArray() << camera();
        // Begins with valid EXIF, so its length is what rules it out; the profile beside it is
        // still expected in the result.
        const QByteArray longExif = camera() + QByteArray(PngChunks::maxExif, '\0');
        QTest::newRow("EXIF over its bound") << 2 << p3 << longExif << p3 << QByteArray();
    }
    void copyGivesExactlyTheMetadata() {
        QFETCH(int, colourType);
        QFETCH(QByteArray, profile);
        QFETCH(QByteArray, exif);
        QFETCH(QByteArray, expectedProfile);
        QFETCH(QByteArray, expectedExif);
        const QByteArray before = taggedPng(colourType);
        const QString path = write("result.png", before);
        // The temporary file already exists, empty, when the copy starts, so addMetadata has to
        // cope with one in place and also remove it.
        const QString temporary = write("result.meta.part", {});

        ImageCodec::addMetadata(path, temporary, {profile, exif});

        QVERIFY(!QFile::exists(temporary));
        const QByteArray after = readFile(path);
        QStringList types;
        for (const fixtures::PngChunk &chunk : fixtures::pngChunks(after)) {
            types << QString::fromLatin1(chunk.type);
        }
        // Listing all types in order catches a chunk that is lost, doubled or moved. Of the tagged
        // PNG's metadata only one tEXt is expected; sRGB, gAMA and cHRM have to be gone in every
        // row, even where no new profile takes their place.
        QStringList expectedTypes{"IHDR"};
        if (!expectedProfile.isEmpty()) {
            expectedTypes << "iCCP";
        }
        if (!expectedExif.isEmpty()) {
            expectedTypes << "eXIf";
        }
        expectedTypes << "tEXt"
                      << "IDAT"
                      << "IDAT"
                      << "IEND";
        QCOMPARE(types, expectedTypes);
        if (!expectedProfile.isEmpty()) {
            const QByteArray iccp = fixtures::chunksOfType(after, "iCCP").value(0);
            // Eleven characters of name, the NUL that ends it and compression method 0 make the 13
            // bytes before the zlib stream.
            QCOMPARE(iccp.left(13), QByteArray("ICC profile\0\0", 13));
            QCOMPARE(profileOf(iccp), expectedProfile);
        }
        // Comparing whole lists also proves the count: a leftover old eXIf beside the new one
        // would fail here.
        QCOMPARE(fixtures::chunksOfType(after, "eXIf"),
                 expectedExif.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{expectedExif});
        QCOMPARE(fixtures::chunksOfType(after, "IDAT"), fixtures::chunksOfType(before, "IDAT"));
        QCOMPARE(fixtures::chunksOfType(after, "tEXt"), QList<QByteArray>{QByteArray("Comment\0kept", 12)});
        // Every CRC right: libpng decodes it, to the same pixels.
        const QImage pixels = pixelsOf(after);
        // Two pictures that both failed to load would compare equal as null images, so the size is
        // checked first.
        QCOMPARE(pixels.size(), QSize(4, 3));
        QCOMPARE(pixels, pixelsOf(before));
    }

    // The engine's PNG is outside input: damage fails the copy, and the file is left as it was
    // with no temporary file beside it.
    void damagedPngFails_data() {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<QString>("reason");
        const QByteArray good = taggedPng(2);
        // The 8-byte signature and a 25-byte IHDR chunk (13 of data, 12 of length, type and CRC).
        // Below, mid(8) takes the signature off to get the bare chunk.
        const QByteArray ihdr = signature + pngChunkBytes("IHDR", header(2));
        const QList<QByteArray> idat = imageData(2);
        const QByteArray end = pngChunkBytes("IEND", {});
        QTest::newRow("not a PNG") << QByteArray("not an image") << "not a PNG image";
        // Too short to hold the eight signature bytes, unlike the twelve bytes of text above,
        // which are long enough to be compared and refused.
        QTest::newRow("empty") << QByteArray() << "the PNG is cut short";
        // The last 20 bytes are the 12-byte IEND chunk, the CRC of the second IDAT and the last
        // four bytes of its data, so the file ends inside a chunk.
        QTest::newRow("cut short in the image data") << good.left(good.size() - 20) << "the PNG is cut short";
        // Ends exactly between two chunks, so nothing is cut and only the absence of IEND gives it
        // away.
        QTest::newRow("no end chunk") << ihdr + idat.at(0) + idat.at(1) << "the PNG has no end chunk";
        QByteArray flipped = good;
        // Changes one bit in the second IDAT's data and leaves its stored CRC as it was.
        flipped[good.size() - 20] = char(flipped.at(good.size() - 20) ^ 1);
        QTest::newRow("CRC fails") << flipped << "a chunk fails its CRC check";
        QByteArray huge = ihdr + pngChunkBytes("IDAT", "x") + end;
        // Overwrites the length field of the IDAT that follows the header. A chunk's CRC covers
        // its type and data but not its length, so the CRC stays right and the length alone is at
        // fault.
        qToBigEndian<quint32>(0x80000000u, huge.data() + ihdr.size());
        QTest::newRow("length over 2^31 - 1") << huge << "a chunk is longer than PNG allows";
        // 0x7fffffff is still a legal length, so the reason has to be the missing data: 1000 bytes
        // follow where 2147483647 are declared.
        QTest::newRow("longest length, cut short")
            << ihdr + QByteArray("\x7f\xff\xff\xffIDAT", 8) + QByteArray(1000, 'x') << "the PNG is cut short";
        QTest::newRow("no header first")
            << signature + idat.at(0) + ihdr.mid(8) + end << "the PNG does not begin with its header chunk";
        // The header has to be first and single; a second one is refused with the same reason as a
        // late one.
        QTest::newRow("two headers") << ihdr + ihdr.mid(8) + idat.at(0) + end
                                     << "the PNG does not begin with its header chunk";
        QTest::newRow("no image data") << ihdr + end << "the PNG has no image data";
        QTest::newRow("invalid chunk type")
            << ihdr + pngChunkBytes("ID\x01T", "x") + end << "a chunk has an invalid type";
    }
    void damagedPngFails() {
        QFETCH(QByteArray, png);
        QFETCH(QString, reason);
        const QString path = write("damaged.png", png);
        const QString temporary = write("damaged.meta.part", {});
        try {
            // Both parts of the metadata are usable, so the failure can only come from the PNG.
            ImageCodec::addMetadata(path, temporary, {fixtures::displayP3Profile(), camera()});
            QFAIL("a damaged PNG was taken");
        } catch (const PlatformError &error) {
            QCOMPARE(error.text(), QString("Invalid image data, path = '%1' (%2)").arg(path, reason));
        }
        QCOMPARE(readFile(path), png);
        QVERIFY(!QFile::exists(temporary));

        // The check of a finished result refuses the same files for the same reasons.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        try {
            PngChunks::checkWhole(file, path);
            QFAIL("a damaged PNG passed the check");
        } catch (const PlatformError &error) {
            QCOMPARE(error.text(), QString("Invalid image data, path = '%1' (%2)").arg(path, reason));
        }
    }

    void wholePngGivesItsSize() {
        const QString path = write("whole.png", fixtures::encodedByVips(fixtures::softGradient({300, 200})));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The sides differ, so a width and height read in the wrong order would fail.
        QCOMPARE(PngChunks::checkWhole(file, path), QSize(300, 200));
    }

    // A real libvips PNG with a big image data stream, and a result written by the codec itself.
    void codecOutputKeepsItsPixels() {
        const QString path = m_dir.filePath("codec.png");
        const QByteArray before = fixtures::encodedWithMetadata(fixtures::softGradient({300, 200}), ".png",
                                                                fixtures::displayP3Profile(), false);
        writeFile(path, before);
        // No profile is given, so the one encoded into the PNG has to go while the EXIF is added.
        ImageCodec::addMetadata(path, write("codec.meta.part", {}), {{}, camera()});
        const QByteArray after = readFile(path);
        QCOMPARE(fixtures::chunksOfType(after, "iCCP"), QList<QByteArray>());
        QCOMPARE(fixtures::chunksOfType(after, "eXIf"), QList<QByteArray>{camera()});
        // Equal compressed bytes stand for equal pixels here; nothing is decoded.
        QCOMPARE(fixtures::chunksOfType(after, "IDAT"), fixtures::chunksOfType(before, "IDAT"));
    }
};

// QImage and QColorSpace work without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestPngChunks)
#include "tst_pngchunks.moc"
