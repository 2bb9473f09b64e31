// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shareservice.h"

// Sharing where the desktop has no share sheet: the file goes on the clipboard, both as a file
// (file managers and chat apps paste it as an attachment) and as image data (image editors
// paste the picture), and a notice tells the user so.
class ClipboardShareService : public ShareService {
public:
    QCoro::Task<> shareFiles(QStringList paths, QString text) override;
};
