// SPDX-License-Identifier: GPL-3.0-or-later
#include "errors.h"
#include "imageiocommon.h"

#include <webp/decode.h>

namespace corvane::engine::imageio {

namespace {

class WebpReader : public ImageReader {
public:
    WebpReader(const uint8_t *data, size_t size, const DecodeOptions &options) {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK)
            throw EngineError("cannot decode the input WebP");
        if (features.has_animation)
            throw EngineError("animated WebP images are not supported");
        checkSize(features.width, features.height);
        // The decoded pixels, and as much again inside the library while it decodes a lossless
        // (or not plainly lossy) file.
        const uint64_t bytes =
            uint64_t(features.width) * uint64_t(features.height) * (features.format == 1 ? 4 : 8);
        if (bytes > options.wholeImageBudget)
            refuseWhole("WebP image", features.width, features.height, bytes, options.wholeImageBudget);
        m_held = size_t(features.width) * size_t(features.height) * 4;
        m_width = features.width;
        m_height = features.height;
        m_hasAlpha = features.has_alpha;
        // Decoded by the library into a buffer of its own: no zero-filling of a large buffer
        // before a damaged file turns out to be undecodable.
        int w = 0, h = 0;
        m_pixels.reset(WebPDecodeRGBA(data, size, &w, &h));
        if (!m_pixels || w != m_width || h != m_height)
            throw EngineError("cannot decode the input WebP");
    }

    void readRows(uint16_t *rows, int count) override {
        const uint8_t *in = m_pixels.get() + size_t(m_next) * m_width * 4;
        const size_t n = size_t(count) * m_width * 4;
        for (size_t i = 0; i < n; ++i)
            rows[i] = uint16_t(in[i] * 257);
        m_next += count;
    }

    size_t heldBytes() const override { return m_held; }

private:
    size_t m_held = 0;
    struct WebpFree {
        void operator()(uint8_t *p) const { WebPFree(p); }
    };
    std::unique_ptr<uint8_t, WebpFree> m_pixels;
    int m_next = 0;
};

} // namespace

std::unique_ptr<ImageReader> openWebp(const uint8_t *data, size_t size, const DecodeOptions &options) {
    return std::make_unique<WebpReader>(data, size, options);
}

} // namespace corvane::engine::imageio
