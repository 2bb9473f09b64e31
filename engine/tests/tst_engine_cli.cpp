// SPDX-License-Identifier: GPL-3.0-or-later
// The engine program's contract: exit code 0 only with a complete PNG of four times the size;
// otherwise a non-zero code and one line saying why.
#include "executor.h"
#include "testmodels.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <png.h>

#include "executor.h"
#include "imageio.h"

// Runs the built engine as a child process and judges it from outside, by its wait status, its
// standard error and the files it leaves behind. Every test starts from a fresh folder holding a
// tiny four-times model and a 9x7 input. Most tests go through run(), which chains start(),
// waitBounded() and the reading of stderr.txt into an Outcome. Tests that signal the engine or
// hand it their own standard error call start() and waitBounded() themselves, and the link test
// forks by hand because it needs the process id before the engine runs. Results are decoded again
// with ImageReader.
extern char **environ;

using namespace corvane::engine;
using namespace corvane::engine::test;
namespace fs = std::filesystem;

namespace {

// exitCode stays -1 when the engine could not be started or ran past the time limit. A death by
// signal is stored as 128 plus the signal number, so SIGSEGV (11) reads as 139.
struct Outcome {
    int exitCode = -1;
    std::string err;
};

// The temporary stream is closed at the end of the statement, so the bytes are on file before an
// engine started next can read them. An existing file is truncated.
void writeFile(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, not as an error, so a caller comparing
// contents sees a mismatch.
std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class EngineProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side apart. Tests within one process
        // share the name, which is why the folder is emptied before it is filled.
        dir = fs::temp_directory_path() / ("engine-cli-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "models");
        writeFile(dir / "models" / "tiny.param", tinyFourTimesParam());
        writeFile(dir / "models" / "tiny.bin", tinyFourTimesBin());
        // 9x7 becomes 36x28 after enlarging by four; the tests compare against those numbers.
        writePng(dir / "in.png", 9, 7);
    }
    void TearDown() override { fs::remove_all(dir); }

    static void writePng(const fs::path &path, int w, int h) {
        PngWriter writer(path.string(), w, h, false, 2);
        // Three bytes per pixel, matching the false passed for alpha above.
        std::vector<uint8_t> row(size_t(w) * 3);
        for (int y = 0; y < h; ++y) {
            // The cast wraps the sum modulo 256. Row 1 starts 13, 20, 27, so neighbouring samples
            // and rows differ.
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = uint8_t(i * 7 + y * 13);
            writer.writeRow(row.data());
        }
        // Without finish() the file would not be a complete PNG; the writer counts on it after the
        // last row.
        writer.finish();
    }

    Outcome run(std::vector<std::string> args) {
        Outcome o;
        const pid_t pid = start(std::move(args));
        // ADD_FAILURE is used because the ASSERT macros cannot return from a function with a
        // result. It also fails tests that expect a non-zero code, which -1 would otherwise
        // satisfy.
        if (pid < 0) {
            ADD_FAILURE() << "cannot start " << ENGINE_PROGRAM;
            return o;
        }
        const int status = waitBounded(pid);
        // A normal exit with 1 gives 1, a death by SIGTERM (15) gives 143, and a timeout gives -1.
        // The negative status must be tested first, because the wait macros are only meaningful on
        // a real status.
        o.exitCode = status < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Read only after the engine has ended, so the text is complete.
        o.err = readFile((dir / "stderr.txt").string());
        return o;
    }

    // Returns a plain argument list without the program name, which start() adds. Tests append
    // further options to its end.
    std::vector<std::string> standard(const std::string &in, const std::string &out,
                                      const std::string &model = "tiny") {
        return {"-i", in,    "-o", out, "-n", model, "-s", "4", "-m", (dir / "models").string(),
                "-f", "png", "-t", "0"};
    }

    // Starts the engine with standard error going to errFd (-1: to stderr.txt).
    pid_t start(std::vector<std::string> args, int errFd = -1) {
        // The program path serves as argv[0] and as the file to execute, since posix_spawn does
        // not search PATH. It has to be inserted before the pointers below are collected, because
        // inserting moves the strings.
        args.insert(args.begin(), ENGINE_PROGRAM);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string errPath = (dir / "stderr.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_TRUNC empties stderr.txt on each start, so a second run in the same test cannot be
        // judged by the message of the first.
        if (errFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, errFd, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        // posix_spawn returns an error number and leaves the pid unspecified on failure, so it is
        // set back to the -1 that callers test for.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // The raw wait status, or -1 when the engine did not end within a minute (it is then killed).
    static int waitBounded(pid_t pid) {
        // 6000 rounds of 10 ms make the minute; the time spent in the calls themselves comes on
        // top.
        for (int i = 0; i < 6000; ++i) {
            int status = 0;
            // With WNOHANG the call returns 0 while the engine still runs, and its pid once it has
            // ended and been reaped.
            if (waitpid(pid, &status, WNOHANG) == pid)
                return status;
            usleep(10000);
        }
        // SIGKILL cannot be caught, so the blocking wait that follows ends soon and leaves no
        // zombie behind.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }

    // Looks only at the top level of the test folder, where the outputs go, and returns bare file
    // names.
    std::vector<std::string> partialFiles() const {
        std::vector<std::string> found;
        for (auto &entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            // The length test keeps size() - 5 from wrapping below zero. A file named just ".part"
            // does not count.
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0)
                found.push_back(name);
        }
        return found;
    }

    // The last line of standard error, which carries the reason on failure.
    static std::string lastLine(const std::string &text) {
        // Trailing newlines go first, otherwise the text after the last one would be empty.
        // "50%\nerror: x\n" gives "error: x", and a text without any newline is returned whole.
        std::string t = text;
        while (!t.empty() && t.back() == '\n')
            t.pop_back();
        return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
    }

    fs::path dir;
};

} // namespace

TEST_F(EngineProgram, WritesFourTimesLargerPng) {
    const fs::path out = dir / "out.png";
    Outcome o = run(standard((dir / "in.png").string(), out.string()));
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.err.find("100.00%"), std::string::npos);
    auto r = ImageReader::openFile(out.string());
    EXPECT_EQ(r->width(), 36);
    EXPECT_EQ(r->height(), 28);
    EXPECT_FALSE(r->hasAlpha());
    // Nothing but the input and the result is left in the folder.
    int files = 0;
    // stderr.txt is left out by its extension and models is a folder, so in.png and out.png make
    // the expected 2.
    for (auto &entry : fs::directory_iterator(dir))
        files += entry.is_regular_file() && entry.path().extension() != ".txt";
    EXPECT_EQ(files, 2);

    // The other options of the original program are accepted.
    Outcome more =
        run({"-i", (dir / "in.png").string(), "-o", out.string(), "-n", "tiny", "-m",
             (dir / "models").string(), "-g", "0", "-j", "1:2:2", "-x", "-v", "-p", "fp32", "-t", "8"});
    // This run has no -s and writes over the out.png of the first run, so both a missing scale and
    // an existing output must be accepted.
    EXPECT_EQ(more.exitCode, 0) << more.err;
}

TEST_F(EngineProgram, Int8RunsWithTheRangesBesideTheModel) {
    if (!int8Available())
        GTEST_SKIP() << "no int8 on this CPU";
    // Two layers: the first stays in fp32, the second runs in int8.
    const std::string param = "7767517\n4 4\nInput in 0 1 data\n"
                              "Convolution a 1 1 data a 0=16 1=3 4=1 5=1 6=432\n"
                              "Convolution b 1 1 a b 0=48 1=3 4=1 5=1 6=6912 9=1\n"
                              "PixelShuffle ps 1 1 b output 0=4\n";
    // Only the first layer's weights depend on the seed, so bin(1) and bin(5) have the same layout
    // and size. The order follows the description: weights, then biases, for each convolution. The
    // counts are inputs x outputs x 9: 3 x 16 x 9 = 432 and 16 x 48 x 9 = 6912.
    auto bin = [](unsigned seed) {
        // The second layer's weights small enough for results mostly within 0..1.
        std::vector<float> second = someWeights(6912, 3);
        for (float &v : second)
            v /= 16;
        return BinBuilder()
            .tagged(someWeights(432, seed))
            .raw(someWeights(16, 2))
            .tagged(second)
            .raw(someWeights(48, 4))
            .bytes;
    };
    writeFile(dir / "models" / "two.param", param);
    writeFile(dir / "models" / "two.bin", bin(1));
    // The ranges file shares the model's folder and stem. It is only named here, so the first run
    // finds none.
    const fs::path out = dir / "out.png", ranges = dir / "models" / "two.int8";
    std::vector<std::string> args = standard((dir / "in.png").string(), out.string(), "two");
    args.insert(args.end(), {"-p", "int8", "-v"});
    // Without ranges, or with ranges of other weights, int8 is refused with the reason.
    Outcome missing = run(args);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(lastLine(missing.err).find("error: int8 calibration not found: "), std::string::npos)
        << missing.err;
    // These ranges are well formed and fit the same layers, but come from the weights of seed 5.
    // The refusal is therefore about the weights and not about the format.
    writeFile(ranges, formatCalibration(calibrationFor(makeModel(param, bin(5)))));
    Outcome foreign = run(args);
    EXPECT_EQ(foreign.exitCode, 1);
    EXPECT_NE(lastLine(foreign.err).find("was measured with other weights"), std::string::npos)
        << foreign.err;
    EXPECT_FALSE(fs::exists(out));

    // Replaces the foreign ranges with ones measured on the weights in two.bin; the arguments stay
    // the same.
    writeFile(ranges, formatCalibration(calibrationFor(makeModel(param, bin(1)))));
    Outcome o = run(args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.err.find("engine: int8: 1 convolutions in int8, 1 in fp32"), std::string::npos) << o.err;
    // Close to the fp32 result.
    const fs::path reference = dir / "fp32.png";
    // The same model and input without -p int8 serve as the reference.
    ASSERT_EQ(run(standard((dir / "in.png").string(), reference.string(), "two")).exitCode, 0);
    auto a = ImageReader::openFile(out.string()), b = ImageReader::openFile(reference.string());
    ASSERT_EQ(a->width(), 36);
    ASSERT_EQ(a->height(), 28);
    std::vector<uint16_t> rowsA(size_t(36) * 28 * 4), rowsB(rowsA.size());
    a->readRows(rowsA.data(), 28);
    b->readRows(rowsB.data(), 28);
    int worst = 0, same = 0;
    for (size_t i = 0; i < rowsA.size(); ++i) {
        // An 8-bit sample v is read as v * 257, so the shift by 8 gives v back and the difference
        // is counted in 8-bit steps.
        worst = std::max(worst, std::abs(int(rowsA[i] >> 8) - int(rowsB[i] >> 8)));
        same += rowsA[i] == rowsB[i];
    }
    EXPECT_LE(worst, 8);
    // Equality in all 4032 samples would mean that the int8 request had quietly run in fp32, which
    // the closeness check alone would let pass.
    EXPECT_LT(same, int(rowsA.size())) << "no pixel differs: not an int8 run";
}

TEST_F(EngineProgram, FailuresExitNonZeroWithOneLineReason) {
    const fs::path models = dir / "models";
    writeFile(dir / "garbage.png", "not an image at all");
    // nobin gets a description but no .bin on purpose. The other broken models get at least an
    // empty one, so that missing weights are not the reason reported for them.
    writeFile(models / "nobin.param", tinyFourTimesParam());
    // The layer line announces one output but ends before naming it.
    writeFile(models / "badparam.param", "7767517\n1 1\nInput in 0 1\n");
    writeFile(models / "badparam.bin", "");
    writeFile(models / "unknown.param", "7767517\n2 2\nInput in 0 1 data\nSoftmax s 1 1 data output\n");
    writeFile(models / "unknown.bin", "");
    // A known layer in a well-formed description, but its last blob is called result where output
    // is expected.
    writeFile(models / "noout.param", "7767517\n2 2\nInput in 0 1 data\nReLU r 1 1 data result\n");
    writeFile(models / "noout.bin", "");
    writeFile(models / "short.param", tinyFourTimesParam());
    writeFile(models / "short.bin", tinyFourTimesBin().substr(0, 1000));
    const std::string in = (dir / "in.png").string(), out = (dir / "out.png").string();
    // Each reason is a fragment looked for in the last line of standard error. The one for
    // Winograd in bf16 depends on the CPU, as a machine without fast bf16 is refused for that
    // first.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *reason;
    } cases[] = {
        {"missing input", standard((dir / "missing.png").string(), out), "input file not found"},
        {"undecodable input", standard((dir / "garbage.png").string(), out), "not a PNG, JPEG or WebP"},
        {"missing model", standard(in, out, "absent"), "model description not found"},
        {"missing weights", standard(in, out, "nobin"), "model weights not found"},
        {"malformed model", standard(in, out, "badparam"), "malformed model description"},
        {"unknown layer", standard(in, out, "unknown"), "unknown layer type Softmax"},
        {"no output blob", standard(in, out, "noout"), "no output blob named output"},
        {"short weights", standard(in, out, "short"), "shorter than the model description"},
        {"unwritable output", standard(in, (dir / "no-such-folder" / "out.png").string()),
         "output folder does not exist"},
        {"wrong scale",
         {"-i", in, "-o", out, "-n", "tiny", "-m", models.string(), "-s", "2"},
         "enlarges by 4, not by the requested 2"},
        {"other format", {"-i", in, "-o", out, "-n", "tiny", "-m", models.string(), "-f", "jpg"}, "only png"},
        {"no output path", {"-i", in}, "required"},
        {"unknown option", {"-i", in, "-o", out, "-q"}, "unknown option"},
        {"other convolution",
         {"-i", in, "-o", out, "-n", "tiny", "-m", models.string(), "--conv", "auto"},
         "--conv must be direct or winograd"},
        {"winograd in bf16",
         {"-i", in, "-o", out, "-n", "tiny", "-m", models.string(), "-p", "bf16", "--conv", "winograd"},
         bf16Available() ? "Winograd convolution runs in fp32 only" : "no fast bf16 support"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run(c.args);
        EXPECT_NE(o.exitCode, 0);
        const std::string line = lastLine(o.err);
        // rfind with position 0 can match only at the start, so this checks that the line begins
        // with "error: ".
        EXPECT_EQ(line.rfind("error: ", 0), 0u) << o.err;
        EXPECT_NE(line.find(c.reason), std::string::npos) << o.err;
        // No case may succeed, so out.png must be absent after each one; a file left by an earlier
        // case would show up here too.
        EXPECT_FALSE(fs::exists(out));
    }
    // Nothing half-written is left behind.
    EXPECT_TRUE(partialFiles().empty());
}

TEST_F(EngineProgram, ConvolutionAlgorithmIsChosenByHand) {
    // The tiny model's one layer reads 3 channels: direct by default, Winograd when asked.
    std::vector<std::vector<uint8_t>> results;
    for (const char *conv : {"direct", "winograd"}) {
        SCOPED_TRACE(conv);
        const fs::path out = dir / (std::string(conv) + ".png");
        std::vector<std::string> args = standard((dir / "in.png").string(), out.string());
        // fp32 is requested explicitly because Winograd is refused in other precisions.
        args.insert(args.end(), {"-v", "-p", "fp32", "--conv", conv});
        Outcome o = run(args);
        ASSERT_EQ(o.exitCode, 0) << o.err;
        // Gives "convolutions (direct): 0 of 1 by Winograd" or "convolutions (winograd): 1 of 1 by
        // Winograd", which proves that the option changed the algorithm and was not merely
        // accepted.
        const std::string report = std::string("convolutions (") + conv +
                                   "): " + (std::string(conv) == "winograd" ? "1" : "0") +
                                   " of 1 by Winograd";
        EXPECT_NE(o.err.find(report), std::string::npos) << o.err;
        auto reader = ImageReader::openFile(out.string());
        std::vector<uint16_t> rows(size_t(reader->width()) * reader->height() * 4);
        reader->readRows(rows.data(), reader->height());
        std::vector<uint8_t> bytes;
        for (uint16_t v : rows)
            bytes.push_back(uint8_t(v >> 8));
        results.push_back(bytes);
    }
    int worst = 0;
    for (size_t i = 0; i < results[0].size(); ++i)
        worst = std::max(worst, std::abs(int(results[0][i]) - int(results[1][i])));
    // The two algorithms round differently in floating point, so one 8-bit step is allowed.
    EXPECT_LE(worst, 1);
}

TEST_F(EngineProgram, OutputIsReplacedOnlyWhenComplete) {
    const fs::path out = dir / "out.png";
    // Any bytes will do, since the old file is only compared and never decoded.
    writeFile(out, "previous result");
    writeFile(dir / "models" / "short.param", tinyFourTimesParam());
    writeFile(dir / "models" / "short.bin", tinyFourTimesBin().substr(0, 100));
    EXPECT_NE(run(standard((dir / "in.png").string(), out.string(), "short")).exitCode, 0);
    EXPECT_EQ(readFile(out), "previous result");
}

TEST_F(EngineProgram, StopSignalRemovesThePartialResult) {
    // Large enough that the engine is still writing when the signal comes.
    writePng(dir / "large.png", 2400, 2400);
    const fs::path out = dir / "out.png";
    // A parent that is killed sends its death signal once for each of its threads that ends
    // while the engine is still its child: several signals can come at once, and the first one's
    // clean-up must not be cut short by the next.
    struct Case {
        int sig;
        int count;
    };
    // Whether a later signal lands during the clean-up is a matter of timing, so the burst of 16
    // is repeated.
    for (const Case c :
         {Case{SIGTERM, 1}, Case{SIGINT, 1}, Case{SIGTERM, 16}, Case{SIGTERM, 16}, Case{SIGTERM, 16}}) {
        const int sig = c.sig;
        SCOPED_TRACE(std::string(strsignal(sig)) + " x" + std::to_string(c.count));
        const pid_t pid = start(standard((dir / "large.png").string(), out.string()));
        ASSERT_GT(pid, 0);
        bool writing = false;
        for (int i = 0; i < 6000 && !writing; ++i) {
            // The .part file shows that writing has begun. A signal sent earlier would find
            // nothing to clean up and prove nothing.
            writing = !partialFiles().empty();
            if (!writing)
                usleep(5000);
        }
        ASSERT_TRUE(writing) << "no partial result appeared";
        // The pid stays valid through the whole burst even if the engine dies at the first signal,
        // because it is not reaped until waitBounded().
        for (int i = 0; i < c.count; ++i)
            kill(pid, sig);
        const int status = waitBounded(pid);
        ASSERT_NE(status, -1) << "the engine did not stop";
        // The engine has to die of the signal itself after cleaning up; an ordinary exit with some
        // code would hide the cause from its parent.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        // This also matters for the next pass, which takes any .part file as proof that its own
        // engine is writing.
        EXPECT_TRUE(partialFiles().empty());
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(EngineProgram, LinkPlantedAtThePartialNameIsNotFollowed) {
    const fs::path out = dir / "out.png", target = dir / "target.txt", absent = dir / "absent.txt";
    writeFile(target, "keep me");
    // A followed link would do harm in two ways: overwrite the existing target, or create the
    // absent one. Each gets its own pass.
    for (const fs::path &linkTarget : {target, absent}) {
        SCOPED_TRACE(linkTarget.filename().string());
        std::vector<std::string> args = standard((dir / "in.png").string(), out.string());
        // Everything that allocates is prepared before fork(), so the child needs only plain
        // system calls until it becomes the engine.
        args.insert(args.begin(), ENGINE_PROGRAM);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string errPath = (dir / "stderr.txt").string();
        // The partial name carries the engine's process id: the child waits until the link is
        // planted under its own id, then becomes the engine (the id stays).
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child gives up its own copy of the write end; otherwise its read could never see
            // the end of the pipe if the parent went away.
            close(gate[1]);
            char go;
            if (read(gate[0], &go, 1) != 1)
                _exit(99);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || dup2(err, 2) < 0)
                _exit(98);
            execve(argv[0], argv.data(), environ);
            // Reached only when execve fails. 97, 98 and 99 differ from the 1 expected of the
            // engine, so the status tells which step broke. _exit skips the exit handlers copied
            // from the test program.
            _exit(97);
        }
        close(gate[0]);
        // For process 4711 the name is out.png.4711.part.
        const fs::path link = dir / ("out.png." + std::to_string(pid) + ".part");
        fs::create_symlink(linkTarget, link);
        // The link is in place by now, so this byte lets the child go on.
        EXPECT_EQ(write(gate[1], "x", 1), 1);
        close(gate[1]);
        const int status = waitBounded(pid);
        ASSERT_TRUE(status != -1 && WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string err = readFile(errPath);
        EXPECT_EQ(lastLine(err).rfind("error: cannot create the temporary output", 0), 0u) << err;
        EXPECT_TRUE(readFile(target) == "keep me") << "the link was followed";
        EXPECT_FALSE(fs::exists(absent));
        // is_symlink looks at the link itself, while exists would follow it and report false for
        // the absent target.
        EXPECT_TRUE(fs::is_symlink(link)) << "someone else's file is left alone";
        EXPECT_FALSE(fs::exists(out));
        fs::remove(link);
    }
}

TEST_F(EngineProgram, ClosedStandardErrorDoesNotStopTheRun) {
    // A parent that went away: every progress line now fails to be written.
    int errPipe[2];
    ASSERT_EQ(pipe(errPipe), 0);
    // With the only read end closed before the start, each write by the engine fails with EPIPE
    // and raises SIGPIPE, which by default ends a process.
    close(errPipe[0]);
    const fs::path out = dir / "out.png";
    std::vector<std::string> args = standard((dir / "in.png").string(), out.string());
    args.push_back("-v");
    const pid_t pid = start(args, errPipe[1]);
    // The engine has its own copy as descriptor 2, so the parent's is no longer needed.
    close(errPipe[1]);
    ASSERT_GT(pid, 0);
    const int status = waitBounded(pid);
    // WIFEXITED rules out a death by SIGPIPE.
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto r = ImageReader::openFile(out.string());
    EXPECT_EQ(r->width(), 36);
    EXPECT_EQ(r->height(), 28);
    EXPECT_TRUE(partialFiles().empty());
}
