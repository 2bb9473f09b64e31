#include "qtembedding.h"
#include "toolkit.h"

ToolkitEmbedding &Toolkit() {
    static QtEmbedding embedding;
    return embedding;
}
