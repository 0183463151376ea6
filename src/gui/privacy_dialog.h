#pragma once

// The consent dialog: says what anonymous usage data may be sent, offers one
// check box, keeps the answer in the settings store and switches the shared
// tracker on or off.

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

private:
    void setup_ui();
    static QString _get_privacy_text();
    void _load_consent_state();
    void _on_checkbox_changed(int state);
    void accept_with_checkbox_state();

    bool _loading_state = false;
};
