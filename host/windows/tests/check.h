// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small test harness for the Windows test programs: cases register themselves, CHECK records a
// failure and goes on, the program's exit code is the number of failed cases (0: all passed).

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace check {

// Gathers the test cases during static initialisation, then runs them in one loop. TEST_CASE
// places a Registration whose constructor appends the function to Cases, and the main from
// TEST_MAIN calls RunAll. RunAll clears the CaseFailed flag before a case and reads it afterwards;
// in between, the CHECK macros set it through Fail and let the case go on, so several failures in
// one case count once.
struct Case {
    const char *name;
    void (*run)();
};

// A function-local static is built at the first call, so a Registration finds the vector ready
// whatever order the globals are initialised in.
inline std::vector<Case> &Cases() {
    static std::vector<Case> cases;
    return cases;
}

inline bool &CaseFailed() {
    static bool failed = false;
    return failed;
}

struct Registration {
    Registration(const char *name, void (*run)()) { Cases().push_back({name, run}); }
};

inline void Fail(const char *file, int line, const std::string &what) {
    // Flushed at once, so the message is not lost from the buffer if the case crashes further on.
    std::printf("  FAIL %s:%d: %s\n", file, line, what.c_str());
    std::fflush(stdout);
    CaseFailed() = true;
}

inline std::string Show(const std::string &value) {
    return "\"" + value + "\"";
}
// Without this overload a C string would take the template's pointer branch and print as an
// address. Null is caught here because std::string cannot be built from it.
inline std::string Show(const char *value) {
    return value ? Show(std::string(value)) : std::string("null");
}
// A type given to CHECK_EQ must be a pointer, be accepted by std::to_string, or have its own
// overload.
template <typename T> std::string Show(const T &value) {
    if constexpr (std::is_pointer_v<T>) {
        char text[32];
        std::snprintf(text, sizeof text, "%p", static_cast<const void *>(value));
        return text;
    } else {
        return std::to_string(value);
    }
}
inline std::string Show(const std::vector<std::string> &values) {
    std::string text = "{";
    for (const auto &value : values) {
        // A size above 1 means something follows the opening brace, so the first value gets no
        // comma.
        text += (text.size() > 1 ? ", " : "") + Show(value);
    }
    return text + "}";
}

// Runs every case in the order they are written.
inline int RunAll() {
    int failed = 0;
    for (const Case &c : Cases()) {
        CaseFailed() = false;
        std::printf("%s\n", c.name);
        std::fflush(stdout);
        c.run();
        if (CaseFailed()) {
            ++failed;
        }
    }
    std::printf("%d of %zu cases failed\n", failed, Cases().size());
    return failed;
}

} // namespace check

// The function is declared first so that the registration can take its address; the braces after
// the macro become its body.
#define TEST_CASE(name)                                                                                      \
    static void name();                                                                                      \
    static check::Registration name##_registration(#name, name);                                             \
    static void name()

#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            check::Fail(__FILE__, __LINE__, #condition);                                                     \
        }                                                                                                    \
    } while (0)

// Both sides are evaluated once, so a call with side effects is not repeated for the message. An
// argument with commas inside braces needs its own parentheses.
#define CHECK_EQ(actual, expected)                                                                           \
    do {                                                                                                     \
        const auto &check_actual = (actual);                                                                 \
        const auto &check_expected = (expected);                                                             \
        if (!(check_actual == check_expected)) {                                                             \
            check::Fail(__FILE__, __LINE__,                                                                  \
                        std::string(#actual) + " is " + check::Show(check_actual) + ", expected " +          \
                            check::Show(check_expected));                                                    \
        }                                                                                                    \
    } while (0)

#define TEST_MAIN()                                                                                          \
    int main() {                                                                                             \
        return check::RunAll();                                                                              \
    }
