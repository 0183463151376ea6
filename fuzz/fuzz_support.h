// SPDX-License-Identifier: MIT
#pragma once

// What the fuzz targets share: a failed property ends the run, Qt's own
// warnings stay quiet, and the input is read as a stream of typed values.

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fuzz {

inline void require(bool condition)
{
    if (!condition)
        std::abort();
}

inline void ignore_messages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size)
        : data_(data)
        , size_(size)
    {
    }

    bool empty() const { return pos_ >= size_; }
    size_t remaining() const { return size_ - pos_; }

    uint8_t byte() { return empty() ? 0 : data_[pos_++]; }

    // Up to `n` bytes, fewer at the end of the input.
    QByteArray bytes(size_t n)
    {
        n = std::min(n, remaining());
        QByteArray out(reinterpret_cast<const char*>(data_ + pos_), qsizetype(n));
        pos_ += n;
        return out;
    }

    QByteArray rest() { return bytes(remaining()); }

    template <typename T> T value()
    {
        T out{};
        const QByteArray raw = bytes(sizeof(T));
        std::memcpy(&out, raw.constData(), size_t(raw.size()));
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace fuzz
