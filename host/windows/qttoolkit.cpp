// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtembedding.h"
#include "toolkit.h"

// Every call returns the same embedding, built on first use.
ToolkitEmbedding &Toolkit() {
    static QtEmbedding embedding;
    return embedding;
}
