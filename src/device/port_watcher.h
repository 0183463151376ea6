// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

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
    // Before ports_changed: a port that was removed, by the name it is
    // opened by, where the system says which one it was. A port that goes
    // and comes back within one burst is seen only here.
    void port_removed(const QString& name);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
