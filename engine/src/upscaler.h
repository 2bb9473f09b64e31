// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "executor.h"
#include "imageio.h"

#include <functional>
#include <string>

namespace corvane::engine {

struct TileOptions {
    int tileSize = 0; // input pixels per tile side; 0 picks one from the memory budget
    int overlap = -1; // input pixels shared with each neighbour; -1 takes the model's default
    bool tta = false; // average the eight flips and transposes
    // The image is extended by this many mirrored pixels on every side before it enters the
    // model, and the extension is cut off afterwards: borders then look like the inside.
    int edgePad = 10;
    size_t memoryBudget = size_t(1000) << 20; // for the automatic tile size
    size_t bandBudget = size_t(128) << 20;    // for the output rows held before writing
    // For the input rows a band reads. Rows that do not fit (very wide images) go to a temporary
    // file in spillDir (empty: the system's temporary folder) and tiles read their part back.
    size_t windowBudget = size_t(128) << 20;
    std::string spillDir;
    // Stream the whole width through the model in bands of rows, each row of each layer
    // computed once, instead of overlapping tiles. Taken when no tile size is given, without
    // tta, for an image larger than one tile, and when a band of the image's width fits the
    // memory budget; otherwise tiles.
    bool stream = true;
    bool streamOneTile = false; // stream an image that fits in one tile as well
    int streamBand = 0;         // input rows a band advances by; 0 picks it from the memory budget
    bool verbose = false;
};

// Overlap that makes a tiled run match a whole-image run: the model's whole reach. A narrower one
// changes little in fp32, but in bf16 the small differences grow through the model's layers
// into visible ones.
int defaultOverlap(const Graph &graph);

// Largest tile (from a fixed ladder) whose working memory fits the budget.
int chooseTileSize(const Executor &executor, int width, int height, int channels, int overlap,
                   const TileOptions &options);

// Input rows per band: at most a tile's height, fewer when the enlarged rows of a very wide image
// would not fit the band budget; the bands of an image are equally high.
int chooseBandRows(int width, int height, int scale, int channels, int tileSize, const TileOptions &options);

// Width of the tiles in bands thinner than a tile: wider, within the same memory budget.
int chooseTileWidth(const Executor &executor, int width, int height, int tileSize, int bandRows, int overlap,
                    const TileOptions &options);

// Enlarges the image by streaming it through the model in full-width bands (see TileOptions),
// or tile by tile and hands finished output rows (8-bit RGB or RGBA, in order)
// to writeRow. progress receives the share done, 0..1, after each tile.
void upscaleImage(Executor &executor, ImageReader &reader, const TileOptions &options,
                  const std::function<void(const uint8_t *row)> &writeRow,
                  const std::function<void(double)> &progress);

// The alpha plane's enlargement: bicubic (a = -0.75), edges repeated, rounded to 8 bits.
// window holds input rows [windowY0, windowY0 + windowRows) of columns [windowX0, windowX0 +
// windowCols) (RGBA, 4 values a pixel); output columns [outX0, outX0 + outCols) of output rows
// [outY0, outY0 + outRows) are written to band (first pixel of the region, rows bandStride bytes
// apart). The window must hold the columns those output columns read: two either side.
struct AlphaRegion {
    const uint16_t *window;
    int windowX0, windowCols, windowY0, windowRows;
    int imageWidth, imageHeight, scale;
    int outX0, outCols, outY0, outRows;
    int channels;
    uint8_t *band;
    size_t bandStride;
};
void bicubicAlpha(const AlphaRegion &region);

// The same for whole rows.
void bicubicAlphaRows(const uint16_t *window, int width, int windowY0, int windowRows, int imageHeight,
                      int scale, int outY0, int outRows, int channels, uint8_t *band);

} // namespace corvane::engine
