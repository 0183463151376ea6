// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <memory>

// Tells when a serial device was plugged in or removed; no polling.
class PortWatcher : public QObject {
    Q_OBJECT
public:
    explicit PortWatcher(QObject* parent = nullptr);
    ~PortWatcher() override;
    bool is_watching() const; // false where the system gives no events
signals:
    void ports_changed();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
