// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"

#include "errors.h"
#include "executor.h"
#include "imageio.h"
#include "model.h"
#include "profile.h"
#include "upscaler.h"
#include "verbose.h"

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

namespace corvane::engine {

namespace {

namespace fs = std::filesystem;

void printUsage() {
    std::fprintf(
        stderr,
        "Usage: realesrgan-ncnn-vulkan -i infile -o outfile [options]...\n\n"
        "  -h                   show this help\n"
        "  -i input-path        input image path (png/jpg/webp)\n"
        "  -o output-path       output image path (png)\n"
        "  -s scale             upscale ratio (must match the model, default=4)\n"
        "  -t tile-size         tile size (>=32/0=auto, default=0)\n"
        "  -m model-path        folder path to the model files (default=models)\n"
        "  -n model-name        model name (default=realesr-animevideov3)\n"
        "  -g gpu-id            accepted for compatibility; the engine runs on the CPU\n"
        "  -j load:proc:save    accepted for compatibility; all cores are used\n"
        "  -x                   enable tta mode\n"
        "  -f format            output image format (png only, default=png)\n"
        "  -p precision         auto, fp32, bf16 or int8 (default=auto: bf16 where the CPU has it)\n"
        "  --conv algorithm     direct or winograd: how the fp32 3x3 layers are computed (default:\n"
        "                       winograd where it is the faster); winograd runs in fp32 (-p auto takes it)\n"
        "  -O pixels            tile overlap in input pixels (default: from the model)\n"
        "  -v                   verbose output\n"
        "  --stream             stream the whole width through the model in bands of rows (the default)\n"
        "  --tile               overlapping tiles instead (also with --stream)\n"
        "  --band rows          input rows a streamed band advances by (default: from the memory budget)\n"
        "  --profile            time each step and print the time and GFLOP/s per kind of layer\n"
        "  --no-fold            run each nearest 2x enlargement and the 3x3 convolution after it as two\n"
        "                       layers, as the model describes them (default: folded into one, same result\n"
        "                       up to rounding)\n");
}

struct Options {
    std::string input, output;
    std::string modelDir = "models";
    std::string modelName = "realesr-animevideov3";
    std::string format = "png";
    std::string precision = "auto";
    std::string conv; // empty: chosen per layer
    int scale = 4;
    int tileSize = 0;
    int overlap = -1;
    bool tta = false;
    bool verbose = false;
    bool forceTiles = false;
    int bandRows = 0;
    bool profile = false;
    bool fold = true;
};

int parseNumber(const char *text, const char *what) {
    // Lists such as "0,0" (one value per GPU) take the first value.
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (end == text || (*end != '\0' && *end != ',') || errno || value < 0 || value > 1000000)
        throw EngineError(std::string("invalid ") + what + " value: " + text);
    return int(value);
}

Options parseArguments(int argc, char **argv, bool &helpOnly) {
    Options o;
    helpOnly = false;
    opterr = 0;
    optind = 1;
    int c;
    static const option longOptions[] = {{"tile", no_argument, nullptr, 'T'},
                                         {"stream", no_argument, nullptr, 'S'},
                                         {"band", required_argument, nullptr, 'B'},
                                         {"profile", no_argument, nullptr, 'P'},
                                         {"conv", required_argument, nullptr, 'C'},
                                         {"no-fold", no_argument, nullptr, 'F'},
                                         {nullptr, 0, nullptr, 0}};
    while ((c = getopt_long(argc, argv, "i:o:s:t:m:n:g:j:f:p:O:vxh", longOptions, nullptr)) != -1) {
        switch (c) {
        case 'T':
            o.forceTiles = true;
            break;
        case 'S':
            // The default now; still accepted so that scripts asking for it keep working.
            break;
        case 'P':
            o.profile = true;
            break;
        case 'C':
            o.conv = optarg;
            if (o.conv != "direct" && o.conv != "winograd")
                throw EngineError("--conv must be direct or winograd");
            break;
        case 'F':
            o.fold = false;
            break;
        case 'B':
            o.bandRows = parseNumber(optarg, "band rows");
            if (o.bandRows < 1)
                throw EngineError("band rows must be at least 1");
            break;
        case 'i':
            o.input = optarg;
            break;
        case 'o':
            o.output = optarg;
            break;
        case 's':
            o.scale = parseNumber(optarg, "scale");
            break;
        case 't':
            o.tileSize = parseNumber(optarg, "tile size");
            break;
        case 'm':
            o.modelDir = optarg;
            break;
        case 'n':
            o.modelName = optarg;
            break;
        case 'g':
            break;
        case 'j':
            break;
        case 'f':
            o.format = optarg;
            break;
        case 'p':
            o.precision = optarg;
            break;
        case 'O':
            o.overlap = parseNumber(optarg, "overlap");
            break;
        case 'x':
            o.tta = true;
            break;
        case 'v':
            o.verbose = true;
            break;
        case 'h':
            helpOnly = true;
            return o;
        default:
            throw EngineError(std::string("unknown option or missing value: -") +
                              char(optopt ? optopt : '?'));
        }
    }
    if (optind < argc)
        throw EngineError(std::string("unexpected argument: ") + argv[optind]);
    if (o.input.empty() || o.output.empty())
        throw EngineError("both -i input and -o output are required");
    for (char &ch : o.format)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (o.format != "png")
        throw EngineError("output format " + o.format + " is not supported (only png)");
    if (o.tileSize != 0 && o.tileSize < 8)
        throw EngineError("tile size must be 0 (automatic) or at least 8");
    if (o.precision != "auto" && o.precision != "fp32" && o.precision != "bf16" && o.precision != "int8")
        throw EngineError("precision must be auto, fp32, bf16 or int8");
    return o;
}

std::string regularFile(const std::string &path, const std::string &what) {
    std::error_code ec;
    if (!fs::exists(path, ec))
        throw EngineError(what + " not found: " + path);
    if (!fs::is_regular_file(path, ec))
        throw EngineError(what + " is not a file: " + path);
    return path;
}

// The partial result's path for the signal handlers: a fixed buffer, because a handler may only
// make async-signal-safe calls. Set only while the file exists and is ours.
char g_partialPath[4096];
volatile sig_atomic_t g_partialSet = 0;
// The thread that creates, commits and removes the partial file, holding the stop signals
// meanwhile; the worker threads do not hold them (OpenMP and oneDNN start threads with masks
// of their own).
pid_t g_mainThread = 0;

extern "C" void removePartialAndStop(int sig) {
    const int savedErrno = errno;
    if (gettid() != g_mainThread) {
        // On a worker the partial file may be half made or half committed: the main thread
        // takes the signal once it holds it no longer.
        tgkill(getpid(), g_mainThread, sig);
        errno = savedErrno;
        return;
    }
    if (g_partialSet)
        unlink(g_partialPath);
    // Only now the default action: a second signal (a parent that is killed sends one for each
    // of its threads that ends) must not end the process before the file is gone. The signal
    // then ends the process as it would have without us, so the parent sees the same status.
    signal(sig, SIG_DFL);
    raise(sig);
}

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The signals that stop the engine wait while the partial file and its recorded path change
// together, so a handler never sees one without the other.
class StopSignalsHeld {
public:
    StopSignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kStopSignals)
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &m_previous);
    }
    ~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &m_previous, nullptr); }

private:
    sigset_t m_previous;
};

void installSignalHandlers() {
    // A parent that stops reading our standard error must not kill us half-way: writes to it
    // then simply fail.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    g_mainThread = gettid();
    action.sa_handler = removePartialAndStop;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    for (int sig : kStopSignals)
        sigaddset(&action.sa_mask, sig);
    for (int sig : kStopSignals) {
        struct sigaction previous {};
        // A signal ignored by whoever started us stays ignored (nohup).
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &action, nullptr);
    }
    // The worker threads are started now, with the stop signals blocked, so those signals are
    // always handled on this thread, and blocking them here holds them for the whole process.
    StopSignalsHeld held;
#pragma omp parallel
    {}
}

// The result under a temporary name next to the output, created by us alone (never through a
// link or over an existing file), removed unless completed and renamed; also when the engine is
// stopped by a signal.
class PartialOutput {
public:
    explicit PartialOutput(const std::string &path) : m_path(path) {
        if (path.size() >= sizeof g_partialPath)
            throw EngineError("output path is too long: " + path);
        StopSignalsHeld held;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
            throw EngineError("cannot create the temporary output " + path + ": " + std::strerror(errno));
        m_file = fdopen(fd, "wb");
        if (!m_file) {
            const int error = errno;
            close(fd);
            unlink(path.c_str());
            throw EngineError("cannot create the temporary output " + path + ": " + std::strerror(error));
        }
        std::memcpy(g_partialPath, path.c_str(), path.size() + 1);
        g_partialSet = 1;
    }
    ~PartialOutput() {
        if (m_file)
            std::fclose(m_file);
        if (!m_committed) {
            StopSignalsHeld held;
            unlink(m_path.c_str());
            g_partialSet = 0;
        }
    }
    PartialOutput(const PartialOutput &) = delete;
    PartialOutput &operator=(const PartialOutput &) = delete;

    // Hands the open file over (to the PNG writer, which closes it).
    FILE *takeFile() { return std::exchange(m_file, nullptr); }
    const std::string &path() const { return m_path; }

    void commit(const std::string &finalPath) {
        StopSignalsHeld held;
        if (std::rename(m_path.c_str(), finalPath.c_str()) != 0)
            throw EngineError("cannot move the result to " + finalPath + ": " + std::strerror(errno));
        m_committed = true;
        g_partialSet = 0;
    }

private:
    std::string m_path;
    FILE *m_file = nullptr;
    bool m_committed = false;
};

int run(const Options &o) {
    const auto started = std::chrono::steady_clock::now();
    regularFile(o.input, "input file");
    const std::string base = o.modelDir + "/" + o.modelName;
    const std::string paramPath = regularFile(base + ".param", "model description");
    const std::string binPath = regularFile(base + ".bin", "model weights");

    Model model = loadModelFiles(paramPath, binPath);
    Precision precision = Precision::F32;
    const bool winograd = o.conv == "winograd";
    Int8Calibration calibration;
    if (o.precision == "bf16") {
        if (!bf16Available())
            throw EngineError("this CPU has no fast bf16 support; use -p fp32");
        if (winograd)
            throw EngineError("Winograd convolution runs in fp32 only; use -p fp32");
        precision = Precision::BF16;
    } else if (o.precision == "int8") {
        if (!int8Available())
            throw EngineError("this CPU has no fast int8 support; use -p fp32");
        if (winograd)
            throw EngineError("Winograd convolution runs in fp32 only; use -p fp32");
        // The activation ranges the model was calibrated with, beside its files.
        calibration = loadCalibrationFile(base + ".int8", model);
        precision = Precision::INT8;
    } else if (o.precision == "auto") {
        precision = bf16Available() && !winograd ? Precision::BF16 : Precision::F32;
    }
    const ConvAlgorithm conv = winograd             ? ConvAlgorithm::Winograd
                               : o.conv == "direct" ? ConvAlgorithm::Direct
                                                    : ConvAlgorithm::Auto;
    Executor executor(model, precision, o.verbose, conv, std::move(calibration));
    executor.setFoldEnlargements(o.fold);
    LayerProfile profile;
    if (o.profile)
        executor.setProfile(&profile);
    if (executor.scale() != o.scale)
        throw EngineError("model " + o.modelName + " enlarges by " + std::to_string(executor.scale()) +
                          ", not by the requested " + std::to_string(o.scale));

    const fs::path outPath(o.output);
    std::error_code ec;
    if (fs::is_directory(outPath, ec))
        throw EngineError("output path is a folder: " + o.output);
    const fs::path dir = outPath.has_parent_path() ? outPath.parent_path() : fs::path(".");
    if (!fs::is_directory(dir, ec))
        throw EngineError("output folder does not exist: " + dir.string());

    // Pixels that do not fit in memory wait in the output's folder, where the (larger) result
    // has to fit anyway.
    DecodeOptions decoding;
    decoding.spillDir = dir.string();
    std::unique_ptr<ImageReader> reader = ImageReader::openFile(o.input, decoding);
    const int64_t outW = int64_t(reader->width()) * o.scale, outH = int64_t(reader->height()) * o.scale;
    if (outW > 0x7fffffff || outH > 0x7fffffff)
        throw EngineError("output image would be too large");
    // The process id keeps two engines writing the same output apart.
    PartialOutput partial(o.output + "." + std::to_string(getpid()) + ".part");

    {
        PngWriter writer(partial.takeFile(), partial.path(), int(outW), int(outH), reader->hasAlpha(), 2);
        TileOptions tiles;
        tiles.tileSize = o.tileSize;
        tiles.tta = o.tta;
        tiles.overlap = o.overlap;
        tiles.verbose = o.verbose;
        tiles.stream = !o.forceTiles;
        tiles.streamBand = o.bandRows;
        tiles.spillDir = dir.string();
        // What the decoder and the writer hold comes out of the tiles' share, so the total
        // stays in budget.
        tiles.memoryBudget -= std::min(tiles.memoryBudget / 2, reader->heldBytes() + writer.heldBytes());
        int64_t rows = 0;
        upscaleImage(
            executor, *reader, tiles,
            [&](const uint8_t *row) {
                writer.writeRow(row);
                ++rows;
            },
            [&](double share) {
                std::fprintf(stderr, "%.2f%%\n", share * 100.0);
                std::fflush(stderr);
            });
        if (rows != outH)
            throw EngineError("internal error: wrote " + std::to_string(rows) + " of " +
                              std::to_string(outH) + " rows");
        writer.finish();
    }
    partial.commit(o.output);
    if (o.profile)
        profile.print(stderr);
    verboseLine(o.verbose, "done in %.3f s",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return 0;
}

} // namespace

namespace {

void printError(const char *message) {
    std::string line(message);
    for (char &ch : line)
        if (ch == '\n' || ch == '\r')
            ch = ' ';
    std::fprintf(stderr, "error: %s\n", line.c_str());
}

} // namespace

int runCommandLine(int argc, char **argv) {
    installSignalHandlers();
    try {
        bool helpOnly = false;
        Options o = parseArguments(argc, argv, helpOnly);
        if (helpOnly) {
            printUsage();
            return 0;
        }
        return run(o);
    } catch (const std::bad_alloc &) {
        printError("out of memory");
    } catch (const std::exception &e) {
        printError(e.what());
    }
    return 1;
}

} // namespace corvane::engine
