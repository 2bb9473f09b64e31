// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/exif.h"
#include "imaging/imagecodec.h"
#include "imaging/imagesignature.h"
#include "imaging/orientation.h"
#include "platform/errors.h"
#include "support/imagefixtures.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <optional>

namespace {

// Little-endian EXIF data whose first directory holds only an orientation entry.
QByteArray exifWithOrientation(quint16 orientation) {
    // The explicit length keeps the zero bytes, at which a plain C string would end. The header is
    // the byte order mark, the number 42 and the offset 8, where the directory begins.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\x00", 2);
    // Tag 0x0112, type 3 (SHORT) and a count of one, each low byte first; the value itself comes
    // next.
    tiff += QByteArray("\x12\x01\x03\x00\x01\x00\x00\x00", 8);
    // The low byte goes first to match the II mark: 6 becomes 06 00.
    tiff += char(orientation & 0xFF);
    tiff += char(orientation >> 8);
    // Two bytes fill up the four-byte value field, and four zero bytes say that no further
    // directory follows. The whole block is 8 + 2 + 12 + 4 = 26 bytes.
    tiff += QByteArray(2 + 4, '\0');
    return tiff;
}

// A 60 x 40 picture stored sideways, as a camera would, with the given orientation tag.
void writeTagged(const QString &path, int orientation) {
    // Adding a constant makes libvips compute in floating point, so the cast brings the samples
    // back to 8 bits before saving.
    vips::VImage image =
        (vips::VImage::black(60, 40, vips::VImage::option()->set("bands", 3)) + 90).cast(VIPS_FORMAT_UCHAR);
    if (path.endsWith(QLatin1String(".png"))) {
        // Exactly the EXIF data given, as the bridge writes its upright copies.
        ImageCodec::writePng(image, path,
                             orientation > 0 ? exifWithOrientation(quint16(orientation)) : QByteArray());
        return;
    }
    // libvips images can share their metadata, so the tag is set on a copy of our own.
    image = image.copy();
    if (orientation > 0) {
        // The savers write this field out as the file's orientation tag. With 0 it is left unset,
        // which gives a file for the untagged rows.
        image.set(VIPS_META_ORIENTATION, orientation);
    }
    // libvips picks the saver from the file name's suffix, so the name in a data row also chooses
    // the format.
    image.write_to_file(QFile::encodeName(path).constData());
}

} // namespace

// The codec's own rules: the orientation tag, the sizes taken from a header or after every
// pixel was decoded, and the EXIF data the bridge writes.
class TestImageCodec : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // Qt Test runs this slot before the others, and a failure here keeps the rest from running, so
    // no test writes into a folder that could not be made.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        ImageCodec::ensureStarted();
    }

    // The stored picture is 60 x 40 in each row. Tags 5, 6 and 8 lay it on its side and give 40 x
    // 60; 2 and 3 change the pixels but not the size. Values outside 1 to 8 must behave like no
    // tag.
    void orientationRules_data() {
        QTest::addColumn<int>("tag");
        QTest::addColumn<bool>("turns");
        QTest::addColumn<QSize>("upright");
        QTest::newRow("none") << 0 << false << QSize(60, 40);
        QTest::newRow("upright") << 1 << false << QSize(60, 40);
        QTest::newRow("mirrored") << 2 << true << QSize(60, 40);
        QTest::newRow("upside down") << 3 << true << QSize(60, 40);
        QTest::newRow("mirrored and turned") << 5 << true << QSize(40, 60);
        QTest::newRow("a quarter clockwise") << 6 << true << QSize(40, 60);
        QTest::newRow("a quarter anticlockwise") << 8 << true << QSize(40, 60);
        QTest::newRow("out of range") << 9 << false << QSize(60, 40);
        QTest::newRow("hostile") << 65535 << false << QSize(60, 40);
        QTest::newRow("negative") << -6 << false << QSize(60, 40);
    }
    void orientationRules() {
        QFETCH(int, tag);
        QFETCH(bool, turns);
        QFETCH(QSize, upright);
        QCOMPARE(Orientation::needsTurning(tag), turns);
        // The expected answer comes from the size column: 40 x 60 differs from 60 x 40, so the
        // sides were swapped.
        QCOMPARE(Orientation::swapsSides(tag), upright != QSize(60, 40));
        QCOMPARE(Orientation::uprightSize(QSize(60, 40), tag), upright);
        // The tag is stored in 16 bits, so -6 cannot take part: the cast would turn it into 65530.
        if (tag >= 0 && tag <= 0xFFFF) {
            const QByteArray exif = exifWithOrientation(quint16(tag));
            const int read = Exif::orientation(reinterpret_cast<const unsigned char *>(exif.constData()),
                                               std::size_t(exif.size()));
            // Compared with the normalized tag and not the raw one, so for 0, 9 and 65535 the
            // reader has to settle on the same value as the orientation rules.
            QCOMPARE(read, Orientation::normalized(tag));
        }
    }

    // The screens' probe and the intake's check agree on the upright size: header alone for
    // the one, every pixel for the other. What is no picture has no size.
    void uprightSizesFromTheTag_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("upright");
        QTest::newRow("JPEG upright") << "plain.jpg" << 0 << QSize(60, 40);
        QTest::newRow("JPEG turned") << "turned.jpg" << 6 << QSize(40, 60);
        QTest::newRow("JPEG mirrored") << "mirrored.jpg" << 2 << QSize(60, 40);
        QTest::newRow("WebP turned") << "turned.webp" << 8 << QSize(40, 60);
        QTest::newRow("PNG upright") << "plain.png" << 0 << QSize(60, 40);
        QTest::newRow("PNG turned") << "turned.png" << 6 << QSize(40, 60);
    }
    void uprightSizesFromTheTag() {
        QFETCH(QString, name);
        QFETCH(int, orientation);
        QFETCH(QSize, upright);
        const QString path = m_dir.filePath(name);
        writeTagged(path, orientation);
        QCOMPARE(ImageCodec::uprightHeaderSize(path), upright);
        // An absent size becomes an invalid QSize, so the comparison fails with a message instead
        // of reading an empty optional.
        QCOMPARE(ImageCodec::verifiedUprightSize(ImageCodec::ImageInput{path}).value_or(QSize()), upright);
        // The bytes need a named variable because the input takes their address, which must stay
        // valid during the call.
        const QByteArray bytes = readFile(path);
        QCOMPARE(ImageCodec::verifiedUprightSize(ImageCodec::ImageInput{path, &bytes}).value_or(QSize()),
                 upright);
    }

    void noSizeForWhatIsNoPicture() {
        const QString text = m_dir.filePath("notes.png");
        writeFile(text, "not a picture at all");
        // Three kinds of failure: a file whose suffix promises a PNG, a path with nothing there,
        // and a folder. The header probe answers each with an invalid size and does not throw.
        for (const QString &path : {text, m_dir.filePath("missing.png"), m_dir.path()}) {
            QVERIFY2(!ImageCodec::uprightHeaderSize(path).isValid(), qPrintable(path));
        }
        // The full check tells two cases apart: a readable file that is no picture gives an empty
        // optional, while a file that cannot be read throws.
        QVERIFY(!ImageCodec::verifiedUprightSize(ImageCodec::ImageInput{text}));
        QVERIFY_THROWS_EXCEPTION(PlatformError, ImageCodec::verifiedUprightSize(
                                                    ImageCodec::ImageInput{m_dir.filePath("missing.png")}));
    }

    // Damage found in the pixels is DamagedImage; the header alone does not show it.
    void damagedPixelsFailTheCheckOnly() {
        // A PNG starts with its header chunk, so the first half of the file still states 320 x 240
        // but lacks the end of the pixel data.
        const QByteArray png = fixtures::patterned({320, 240}, ".png");
        const QString cut = m_dir.filePath("cut.png");
        writeFile(cut, png.left(png.size() / 2));
        QCOMPARE(ImageCodec::uprightHeaderSize(cut), QSize(320, 240));
        QVERIFY_THROWS_EXCEPTION(ImageCodec::DamagedImage,
                                 ImageCodec::verifiedUprightSize(ImageCodec::ImageInput{cut}));
    }

    // Big-endian data as many cameras write it: the orientation entry goes, the others and
    // the link to the next directory stay.
    void exifLosesOnlyTheOrientationEntry() {
        // The directory starts at 8 with its count, the three entries lie at 10, 22 and 34, the
        // link is at 46, and the data ends at 50.
        QByteArray tiff("MM\0*\0\0\0\x08", 8);
        const auto append16 = [&](quint16 value) {
            char bytes[2];
            qToBigEndian(value, bytes);
            tiff.append(bytes, 2);
        };
        const auto append32 = [&](quint32 value) {
            char bytes[4];
            qToBigEndian(value, bytes);
            tiff.append(bytes, 4);
        };
        append16(3);
        // Orientation sits between two other entries, so taking it out must move the last one up
        // and not merely lower the count.
        for (const quint16 tag : {quint16(0x010F), quint16(0x0112), quint16(0x0131)}) {
            append16(tag);
            append16(3); // SHORT
            append32(1);
            // A SHORT fills the first two bytes of the four-byte value field, and the zero after
            // it pads the rest. The neighbours hold 7, so a value left over from the orientation
            // entry would show.
            append16(tag == 0x0112 ? 6 : 7);
            append16(0);
        }
        // A recognizable link that is only carried along: 0x1234 lies far beyond these 50 bytes.
        append32(0x1234);

        const QByteArray result = ImageCodec::exifWithoutOrientation(tiff);

        // The directory gets 12 bytes shorter but the data does not, so offsets to anything behind
        // it would still hold.
        QCOMPARE(result.size(), tiff.size());
        const auto read16 = [&](int at) {
            return qFromBigEndian<quint16>(result.constData() + at);
        };
        QCOMPARE(read16(8), quint16(2));
        QCOMPARE(read16(10), quint16(0x010F));
        // The third entry has moved from 34 to 22, the place of the one removed.
        QCOMPARE(read16(10 + 12), quint16(0x0131));
        QCOMPARE(read16(10 + 12 + 8), quint16(7));
        // The link must directly follow the last remaining entry, so it moves from 46 to 10 + 24 =
        // 34.
        QCOMPARE(qFromBigEndian<quint32>(result.constData() + 10 + 24), quint32(0x1234));
        // Data that is not EXIF gives an empty result, not the input handed back.
        QVERIFY(ImageCodec::exifWithoutOrientation(QByteArray("not exif")).isEmpty());
    }

    // The pixel size entries of the EXIF directory get the result's size as LONG values, in the
    // data's own byte order and in place; what has none, or cannot be read, stays as it was.
    void exifPixelSize_data() {
        QTest::addColumn<bool>("little");
        QTest::addColumn<quint16>("type");
        QTest::addColumn<bool>("withEntries");
        QTest::addColumn<quint32>("exifOffset");
        QTest::newRow("little-endian, SHORT") << true << quint16(3) << true << quint32(26);
        QTest::newRow("big-endian, LONG") << false << quint16(4) << true << quint32(26);
        QTest::newRow("no pixel size entries") << true << quint16(3) << false << quint32(26);
        // An offset this close to the 32-bit limit wraps round if a length is added in 32 bits:
        // 0xFFFFFFF0 + 16 is 0. A bounds check done that way would let it pass.
        QTest::newRow("EXIF directory past the end") << false << quint16(4) << true << quint32(0xFFFFFFF0);
        // Offset 2 is inside the data but within the eight header bytes, where no directory can
        // begin.
        QTest::newRow("EXIF directory in the header") << true << quint16(4) << true << quint32(2);
    }
    void exifPixelSize() {
        QFETCH(bool, little);
        QFETCH(quint16, type);
        QFETCH(bool, withEntries);
        QFETCH(quint32, exifOffset);
        // IFD0 at 8 with one entry pointing at the EXIF directory at 26, which holds the two sizes.
        QByteArray tiff(little ? QByteArray("II*\0\x08\0\0\0", 8) : QByteArray("MM\0*\0\0\0\x08", 8));
        const auto append16 = [&](quint16 value) {
            char bytes[2];
            little ? qToLittleEndian(value, bytes) : qToBigEndian(value, bytes);
            tiff.append(bytes, 2);
        };
        const auto append32 = [&](quint32 value) {
            char bytes[4];
            little ? qToLittleEndian(value, bytes) : qToBigEndian(value, bytes);
            tiff.append(bytes, 4);
        };
        // One entry of type LONG whose value is the offset from the row, then a zero link. That is
        // 2 + 12 + 4 bytes after the header, which puts the next directory at 26.
        append16(1);
        append16(0x8769);
        append16(4);
        append32(1);
        append32(exifOffset);
        append32(0);
        // Rows without size entries get a single entry with another tag, so the directory is well
        // formed but has nothing to update.
        const quint16 tags[] = {withEntries ? quint16(0xA002) : quint16(0x9003), quint16(0xA003)};
        append16(withEntries ? 2 : 1);
        for (int i = 0; i < (withEntries ? 2 : 1); ++i) {
            append16(withEntries ? tags[i] : quint16(0x9003));
            append16(type);
            append32(1);
            // A SHORT belongs in the first two bytes of the field. Written as 32 bits, 40 lands
            // there in little-endian order, while big-endian order needs it shifted up by 16 bits.
            append32(type == 3 ? quint32(little ? 40 : 40u << 16) : 40);
        }
        append32(0);

        // Both sizes are above 65535 and do not fit a SHORT, so a SHORT entry has to change its
        // type as well as its value.
        const QByteArray result = Exif::withPixelSize(tiff, 120000, 90000);

        QCOMPARE(result.size(), tiff.size());
        // With no size entries or an unusable offset, the data must come back byte for byte.
        if (!withEntries || exifOffset != 26) {
            QCOMPARE(result, tiff);
            return;
        }
        const auto read16 = [&](int at) {
            return little ? qFromLittleEndian<quint16>(result.constData() + at)
                          : qFromBigEndian<quint16>(result.constData() + at);
        };
        const auto read32 = [&](int at) {
            return little ? qFromLittleEndian<quint32>(result.constData() + at)
                          : qFromBigEndian<quint32>(result.constData() + at);
        };
        for (int i = 0; i < 2; ++i) {
            // The directory's count takes up 26 and 27, so the entries start at 28 and 40. Within
            // an entry the type is at +2, the count at +4 and the value at +8.
            const int entry = 28 + 12 * i;
            QCOMPARE(read16(entry), tags[i]);
            QCOMPARE(read16(entry + 2), quint16(4));
            QCOMPARE(read32(entry + 4), quint32(1));
            QCOMPARE(read32(entry + 8), i == 0 ? quint32(120000) : quint32(90000));
        }
        // The header and the first directory, including the pointer to 26, must be unchanged.
        QCOMPARE(result.left(26), tiff.left(26));
    }

    // A folder's files are told apart by content, the way the decoders tell them, not by name.
    void imageSignature_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("image");
        QTest::newRow("PNG") << fixtures::encoded(fixtures::flat({4, 4}), "PNG") << true;
        QTest::newRow("JPEG") << fixtures::encoded(fixtures::flat({4, 4}), "JPEG") << true;
        QTest::newRow("WebP") << fixtures::encoded(fixtures::flat({4, 4}), "WEBP") << true;
        // GIF is a real picture format, but not one of those accepted here.
        QTest::newRow("GIF") << QByteArray("GIF89a\x01\x00\x01\x00\x00\x00") << false;
        QTest::newRow("RIFF that is no WebP") << QByteArray("RIFF\x10\x00\x00\x00WAVEfmt ") << false;
        QTest::newRow("text") << QByteArray("a note") << false;
        QTest::newRow("empty") << QByteArray() << false;
        // Six of the eight signature bytes: a matching beginning is not enough.
        QTest::newRow("PNG signature cut short") << QByteArray("\x89PNG\r\n") << false;
    }
    void imageSignature() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, image);
        QTemporaryDir dir;
        // The same neutral name serves each row, so the answer can come only from the bytes.
        const QString path = writeFile(dir.filePath("any.name"), bytes);
        QCOMPARE(ImageSignature::fileMatches(path), image);
        // A file that cannot be opened throws, whereas the empty file above is simply no image.
        QVERIFY_THROWS_EXCEPTION(PlatformError, ImageSignature::fileMatches(dir.filePath("missing")));
    }
};

// This main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestImageCodec)
#include "tst_imagecodec.moc"
