#include "gui/privacy_dialog.h"

PrivacyDialog::PrivacyDialog(QWidget* parent) : QDialog(parent), settings(QStringLiteral("Taskeln"), QStringLiteral("Orvalis")) {}
