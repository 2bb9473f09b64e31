// SPDX-License-Identifier: GPL-3.0-or-later
#include "testembedding.h"
#include "toolkit.h"

// This build has no toolkit for Windows: the program runs over the stand-in, which the Wine tests
// steer through CORVANE_TEST_EMBEDDING.
ToolkitEmbedding &Toolkit() {
    static TestEmbedding embedding(TestEmbedding::OptionsFromEnvironment());
    return embedding;
}
