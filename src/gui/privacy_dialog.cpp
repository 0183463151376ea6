// SPDX-License-Identifier: MIT
#include "gui/privacy_dialog.h"

#include "analytics/tracker.h"
#include "app/consent.h"
#include "app/settings.h"
#include "gui/footer.h"
#include "gui/styles.h"

#include <QCheckBox>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Loading and both places that store the answer take the key from here, so they use the same
// entry.
QString consent_key()
{
    return QString::fromLatin1(config::ANALYTICS_CONSENT_KEY);
}

} // namespace

PrivacyDialog::PrivacyDialog(QWidget* parent)
    : QDialog(parent)
    , settings(QStringLiteral("Taskeln"), QStringLiteral("Orvalis"))
{
    // Runs after the settings member is built, because setup_ui ends by reading the stored consent
    // from it.
    setup_ui();
}

void PrivacyDialog::setup_ui()
{
    setWindowTitle(QStringLiteral("Privacy & Analytics"));
    setModal(true);
    // The text is capped at 200 of these 400 pixels in height, which leaves the rest for the
    // heading, check box, button and footer. Longer text scrolls.
    setFixedSize(400, 400);

    auto* layout = new QVBoxLayout(this);

    auto* heading = new QLabel(QStringLiteral("Privacy & Analytics Consent"), this);
    QFont heading_font = heading->font();
    heading_font.setPointSize(14);
    heading_font.setBold(true);
    heading->setFont(heading_font);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    auto* text = new QTextEdit(this);
    text->setReadOnly(true);
    // A caret that the arrow keys move, so that a screen reader reads the
    // text line by line as a person goes through it without a mouse.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setMaximumHeight(200);
    text->setHtml(_get_privacy_text());
    // The text keeps the focus at the start, and a text with a caret takes
    // Return for itself on some platforms: Return still presses OK.
    text->installEventFilter(this);
    // Kept so that eventFilter can tell this widget's events from others by comparing pointers.
    privacy_text = text;
    layout->addWidget(text);

    consent_checkbox = new QCheckBox(QStringLiteral("I agree to anonymous usage analytics"), this);
    consent_checkbox->setChecked(false);
    // Connected before the stored state is loaded, so loading can fire this signal too;
    // _loading_state keeps that from counting as a choice.
    connect(consent_checkbox, &QCheckBox::stateChanged, this, &PrivacyDialog::_on_checkbox_changed);
    layout->addWidget(consent_checkbox);

    auto* button_row = new QHBoxLayout;
    layout->addLayout(button_row);
    button_row->addStretch();
    ok_button = new QPushButton(QStringLiteral("OK"), this);
    connect(ok_button, &QPushButton::clicked, this, &PrivacyDialog::accept_with_checkbox_state);
    ok_button->setDefault(true);
    ok_button->setMinimumWidth(80);
    ok_button->setStyleSheet(styles::action_button_style);
    button_row->addWidget(ok_button);
    button_row->addStretch();

    layout->addWidget(footer::make_copyright_label(12));

    // Comes last because it sets the check box, which must exist by then.
    _load_consent_state();
}

bool PrivacyDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == privacy_text && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad arrives with KeypadModifier set; masking it out leaves
        // NoModifier, so that key counts as a plain Return. Shift+Return keeps its Shift bit,
        // fails the test below and goes on to the text as usual.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            // click() emits clicked, so this takes the same path as the mouse, through
            // accept_with_checkbox_state. Returning true then keeps the key from the text.
            ok_button->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString PrivacyDialog::_get_privacy_text()
{
    return QStringLiteral(
        "<h3>Analytics &amp; Privacy</h3>"
        "<p>This application can collect minimal anonymous usage statistics to help improve the software. "
        "The data collected includes:</p>"
        "<ul>"
        "<li>Application start events</li>"
        "<li>Application close events</li>"
        "</ul>"
        "<p><b>We do NOT collect:</b></p>"
        "<ul>"
        "<li>Personal information</li>"
        "<li>File contents or names</li>"
        "<li>Keyboard configurations or captured keys</li>"
        "<li>Serial port data or device information</li>"
        "<li>System information</li>"
        "<li>Any other user data</li>"
        "</ul>"
        "<p>You can change this setting at any time in the application preferences.</p>");
}

// Shows what is stored; writes nothing and leaves the tracker alone.
void PrivacyDialog::_load_consent_state()
{
    // setChecked emits stateChanged before it returns, but only when the state changes. With a
    // stored yes, the box goes from unticked to checked and _on_checkbox_changed runs at once; the
    // flag makes it return before it writes or switches anything. It must be cleared afterwards,
    // or later clicks would be ignored.
    _loading_state = true;
    const QVariant stored = settings.value(consent_key());
    consent_given = consent::consent_from_stored(stored);
    consent_checkbox->setChecked(consent_given);
    _loading_state = false;
}

void PrivacyDialog::_on_checkbox_changed(int state)
{
    if (_loading_state)
        return;
    const bool consent = state == Qt::Checked;
    consent_given = consent;
    settings.setValue(consent_key(), consent);
    // Writes the answer out now, without waiting for QSettings to do it later from the event loop
    // or its destructor.
    settings.sync();
    if (consent)
        analytics.enable_tracking();
    else
        analytics.disable_tracking();
}

// Also covers a box that was never touched: no stateChanged handler has then acted, so this is
// what stores the answer and switches the tracker. accept() comes last because it ends exec() with
// the Accepted result that the start-up gate checks.
void PrivacyDialog::accept_with_checkbox_state()
{
    consent_given = consent_checkbox->isChecked();
    settings.setValue(consent_key(), consent_given);
    if (consent_given)
        analytics.enable_tracking();
    else
        analytics.disable_tracking();
    accept();
}

void run_startup_consent_gate()
{
    {
        // The inner block destroys the dialog, and its QSettings with it, before the start is
        // recorded.
        PrivacyDialog consent;
        // Ticking the box and then pressing Escape has already enabled the tracker, so a dismissed
        // dialog has to switch it off again here, before track_app_start is called.
        if (consent.exec() != QDialog::Accepted)
            analytics.disable_tracking();
    }
    analytics.track_app_start();
}
