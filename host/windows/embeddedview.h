// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "embedding.h"

// Owns the engine and the view controller made for one window, the way the toolkit's client
// layer does: the engine until a controller takes it over, then the controller.
class EmbeddedView {
public:
    // Creates the engine for `project` and a view controller of the given physical size.
    EmbeddedView(ToolkitEmbedding &embedding, int width, int height, const EngineProject &project);
    ~EmbeddedView();
    EmbeddedView(const EmbeddedView &) = delete;
    EmbeddedView &operator=(const EmbeddedView &) = delete;

    ToolkitEmbedding::Engine *Engine() const { return m_controller ? m_engine : nullptr; }
    ToolkitEmbedding::ViewController *Controller() const { return m_controller; }
    // The view's native window; null without a view.
    HWND ViewWindow() const;

private:
    ToolkitEmbedding &m_embedding;
    ToolkitEmbedding::Engine *m_engine = nullptr;
    ToolkitEmbedding::ViewController *m_controller = nullptr;
};
