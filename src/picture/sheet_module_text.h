// SPDX-License-Identifier: MIT
#pragma once

// Between the sheet modules' plain C texts and the drawing's model.

#include "picture/picture_model.h"
#include "picture/sheet_module.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>

namespace sheet_module {

inline picture::PictureModel model_from(const OrvalisSheet& sheet)
{
    picture::PictureModel model;
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
        model.actions[std::size_t(i)] = QString::fromUtf8(sheet.actions[i] ? sheet.actions[i] : "");
        model.names[std::size_t(i)] = QString::fromUtf8(sheet.names[i] ? sheet.names[i] : "");
    }
    model.scroll_direction = sheet.scroll_direction;
    return model;
}

// Copies `message` into `error`, cut to fit and always terminated.
inline void put_error(const QString& message, char* error, size_t error_size)
{
    if (!error || error_size == 0)
        return;
    const QByteArray text = message.toUtf8();
    const size_t length = std::min(size_t(text.size()), error_size - 1);
    std::memcpy(error, text.constData(), length);
    error[length] = '\0';
}

} // namespace sheet_module
