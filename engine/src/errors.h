// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace corvane::engine {

// Every failure the engine reports ends up as one line on standard error, so messages are
// short, single-line and name the file or layer they are about.
class EngineError : public std::runtime_error {
public:
    explicit EngineError(const std::string &message) : std::runtime_error(message) {}
};

} // namespace corvane::engine
