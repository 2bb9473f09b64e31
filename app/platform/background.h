// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtConcurrent>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

// Runs blocking work (decoding, encoding, file copies) on the thread pool and awaits it, so the
// UI thread keeps drawing. Whatever the work throws is rethrown to the awaiting coroutine
// unchanged, keeping the app's one error convention across the thread hop (QFuture itself
// would turn a foreign exception into QUnhandledException).
//
// g++ 12 destroys a lambda written inside a co_await expression twice (a compiler bug), which
// corrupts the heap as soon as it captures anything non-trivial. Always name the lambda first:
//     auto work = [path] { ... };
//     co_await runInBackground(std::move(work));
template <typename Work> QCoro::Task<std::invoke_result_t<Work>> runInBackground(Work work) {
    using Result = std::invoke_result_t<Work>;
    if constexpr (std::is_void_v<Result>) {
        auto guarded = [work = std::move(work)]() mutable {
            try {
                work();
                return std::exception_ptr{};
            } catch (...) {
                return std::current_exception();
            }
        };
        QFuture<std::exception_ptr> future = QtConcurrent::run(std::move(guarded));
        std::exception_ptr error = co_await future;
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        struct Outcome {
            std::optional<Result> value;
            std::exception_ptr error;
        };
        auto guarded = [work = std::move(work)]() mutable {
            Outcome result;
            try {
                result.value.emplace(work());
            } catch (...) {
                result.error = std::current_exception();
            }
            return result;
        };
        QFuture<Outcome> future = QtConcurrent::run(std::move(guarded));
        Outcome outcome = co_await future;
        if (outcome.error) {
            std::rethrow_exception(outcome.error);
        }
        co_return std::move(*outcome.value);
    }
}
