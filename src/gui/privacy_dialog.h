// SPDX-License-Identifier: MIT
#pragma once

// The consent dialog: says what anonymous usage data may be sent, offers one
// check box, keeps the answer in the settings store and switches the shared
// tracker on or off.
//
// Ticking or unticking the box takes effect at once (stored and synced, the
// tracker switched), even if the dialog is then dismissed; OK stores the box
// as it stands and switches the tracker to match.

#include <QDialog>
#include <QSettings>

class QCheckBox;
class QPushButton;

class PrivacyDialog : public QDialog {
    Q_OBJECT

public:
    explicit PrivacyDialog(QWidget* parent = nullptr);

    bool get_consent() const { return consent_given; }

    QSettings settings;
    bool consent_given = false;
    QCheckBox* consent_checkbox = nullptr;
    QPushButton* ok_button = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setup_ui();
    static QString _get_privacy_text();
    void _load_consent_state();
    void _on_checkbox_changed(int state);
    void accept_with_checkbox_state();

    bool _loading_state = false;
    QObject* privacy_text = nullptr;
};

// The start-up gate: shows the dialog without a parent and waits for it.
// Unless it ends through OK, tracking stays off for this run. The start of
// the run is then recorded on the shared tracker in every case.
void run_startup_consent_gate();
