// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "embedding.h"

// The embedding this program was built with: Qt's on Windows builds with Qt, the stand-in for the
// Wine tests otherwise. One per process.
ToolkitEmbedding &Toolkit();
