// SPDX-License-Identifier: GPL-3.0-or-later
#include "embeddedview.h"

#include <cstdio>

// Creates the engine and then its controller, and destroys the engine again if the second step
// fails, so the object holds both handles or neither. Nothing is thrown for a null handle: callers
// check Engine() or ViewWindow(). The destructor therefore has only the controller to release.
EmbeddedView::EmbeddedView(ToolkitEmbedding &embedding, int width, int height, const EngineProject &project)
    : m_embedding(embedding) {
    m_engine = m_embedding.CreateEngine(project);
    if (!m_engine) {
        return;
    }
    m_controller = m_embedding.CreateViewController(width, height, m_engine);
    if (!m_controller) {
        std::fputs("Failed to create view controller.\n", stderr);
        std::fflush(stderr);
        m_embedding.DestroyEngine(m_engine);
        m_engine = nullptr;
    }
}

EmbeddedView::~EmbeddedView() {
    if (m_controller) {
        // The controller took the engine over and shuts it down with the view.
        m_embedding.DestroyViewController(m_controller);
    }
}

HWND EmbeddedView::ViewWindow() const {
    return m_controller ? m_embedding.ViewWindow(m_controller) : nullptr;
}
